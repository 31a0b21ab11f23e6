#pragma once

// Sets up the framework once: the prototype registry (identities, series,
// points, then care events), the browse classes, the graphic defaults, the
// two-digit-year window and the screen's dots per inch. Call after the
// application object exists; later calls do nothing.
void InitializeFramework();

// The same, for callers that only know it by name (the test entry point).
extern "C" void QuorvitaneInitializeFramework(void);
