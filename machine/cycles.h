#pragma once
// Machine time: input cycles of the interval timer, counted from power-on.

#include <cstdint>

namespace machine {

using Cycles = std::int64_t;

inline constexpr Cycles kCyclesPerSecond = 1193182;
inline constexpr Cycles kClockTickCycles = 65536;

}  // namespace machine
