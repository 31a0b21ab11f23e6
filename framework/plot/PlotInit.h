#pragma once

class TPrototypeRegistry;

// The plot's start-up: the defaults, the nine serie classes in the
// registry's order and the two prototypes (the quick-save wrapper, then a
// line serie).
void InitializeSeriesC(TPrototypeRegistry &registry);
// The plot's shut-down: empties the serie class registry.
void FinalizeSeriesC();
// The default line widths of series and axes from the screen's
// dots per inch; after the screen is known.
void ComputePlotLineWidths();
