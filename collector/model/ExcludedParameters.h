#pragma once

#include "collector/model/Parameters.h"
#include "collector/support/Settings.h"

#include <string>

// The excluded parameters in the settings key: "Param0", "Param1", ... (no
// gaps) hold their codes as decimal text, "Name" + that text their long
// names; "FilterFunction" and "Automatic" travel with them.

// The hidden filter-function choice: 0 Average, 1 Median, 2 Momentary.
int FilterFunctionIndex(const std::string &value);

// Appends the stored entries to `excluded` and deselects their codes in the
// table. A failure ends the loading where it happens: entries read so far
// stay, and `filterFunction` and `automatic` keep their values.
void LoadExcludedParameters(const TSettings &settings, TParamConnectionList &excluded,
                            TParameters &parameters, int &filterFunction, bool &automatic);

// Replaces every "Param..." and "Name..." value by the list; errors are
// swallowed.
void SaveExcludedParameters(const TSettings &settings, const TParamConnectionList &excluded,
                            bool automatic);
