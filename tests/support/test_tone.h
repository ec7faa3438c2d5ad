#pragma once
// The length of a test tone, as every test that times one counts it.

#include "machine/cycles.h"

namespace testing_support {

// A test tone is 50 clock ticks: 1600 fast ticks of 2048 cycles, 2.746 s.
inline constexpr machine::Cycles kFastTickCycles = 2048;
inline constexpr machine::Cycles kTestToneCycles = 1600 * kFastTickCycles;

}  // namespace testing_support
