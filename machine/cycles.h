#pragma once
// Machine time: input cycles of the interval timer, counted from power-on.

#include <chrono>
#include <cstdint>

namespace machine {

using Cycles = std::int64_t;

inline constexpr Cycles kCyclesPerSecond = 1193182;
inline constexpr Cycles kClockTickCycles = 65536;

// The machine time that `span` of real time makes, rounded down. Whole
// seconds and the rest apart, so that neither product can overflow.
inline constexpr Cycles cycles_in(std::chrono::nanoseconds span) {
  constexpr std::int64_t kNanos = 1'000'000'000;
  const std::int64_t ns = span.count();
  return ns / kNanos * kCyclesPerSecond + ns % kNanos * kCyclesPerSecond / kNanos;
}

// The real time that machine time `cycles` takes, rounded up, so that a
// host that wakes after it reads at least `cycles`.
inline constexpr std::chrono::nanoseconds time_for(Cycles cycles) {
  constexpr std::int64_t kNanos = 1'000'000'000;
  const std::int64_t rest = cycles % kCyclesPerSecond;
  return std::chrono::nanoseconds(cycles / kCyclesPerSecond * kNanos +
                                  (rest * kNanos + kCyclesPerSecond - 1) / kCyclesPerSecond);
}

}  // namespace machine
