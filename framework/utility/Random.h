#pragma once

#include <cstdint>
#include <functional>

// The program's pseudo-random source: uniform numbers in [0, 1). Tests
// replace it to make draws predictable.
using TRandomSource = std::function<double()>;

// Replaces the source; an empty function restores the default generator.
void SetRandomSource(TRandomSource source);
// A uniform number in [0, 1).
double RandomDouble();
// A uniform integer in [0, Range); 0 when Range < 1.
int32_t RandomInt(int32_t range);
