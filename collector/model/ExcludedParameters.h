#pragma once

#include "collector/model/Parameters.h"
#include "collector/support/Settings.h"

#include <string>

// The excluded parameters as the settings keep them (TSettings reads and
// writes the values), joined to the parameter table.

// Appends the stored entries to `excluded` and deselects their codes in the
// table. A failure ends the loading where it happens: entries read so far
// stay, and `filterFunction` and `automatic` keep their values.
void LoadExcludedParameters(const TSettings &settings, TParamConnectionList &excluded,
                            TParameters &parameters, int &filterFunction, bool &automatic);

// Replaces every "Param..." and "Name..." value by the list; errors are
// swallowed.
void SaveExcludedParameters(const TSettings &settings, const TParamConnectionList &excluded,
                            bool automatic);
