#pragma once

class TPrototypeRegistry;

// The series unit's start-up: the unit values, the nine serie classes in
// the registry's order and the two prototypes (the quick-save wrapper,
// then a line serie).
void InitializeSeriesC(TPrototypeRegistry &registry);
// The unit's shut-down: empties the serie class registry.
void FinalizeSeriesC();
// The default line widths of the series and axis units from the screen's
// dots per inch; after the screen is known.
void ComputePlotLineWidths();
