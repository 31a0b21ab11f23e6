#pragma once

#include "collector/program/CollectFormAccess.h"

// The main form's buttons "Params...", "Interval..." and "Server": each
// creates its dialog, shows it modally, applies the result and frees it.
// While one of a kind is open, pressing its button again does nothing.
// Errors pass out after the dialog has been freed.
void btnParametersClick(TCollectFormAccess &form);
void btnIntervalClick(TCollectFormAccess &form);
void btnServerSelectClick(TCollectFormAccess &form);
