// The pacer's lead: machine time may run up to kAhead past the clock, or,
// with the lead turned off (the page's clock standing at the sound heard),
// only up to it.

#include "host/pacing/pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A clock that the test sets.
struct SetClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<SetClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;  // a clock's member, unread here
  static time_point now() { return at; }
  static inline time_point at{};
};

using Pacer = host::BasicPacer<SetClock>;

machine::Cycles cycles_at(std::chrono::milliseconds t) {
  return machine::cycles_in(t);
}

TEST(Pacer, LeadsTheClockUntilTurnedOff) {
  using std::chrono::milliseconds;
  SetClock::at = SetClock::time_point(milliseconds(1000));
  Pacer pacer{SetClock::time_point{}};
  const machine::Cycles soon = cycles_at(milliseconds(1020));
  EXPECT_TRUE(pacer.grant(soon)) << "20 ms ahead lies within the lead";
  EXPECT_EQ(pacer.now(), soon);

  pacer.lead(false);
  const machine::Cycles later = cycles_at(milliseconds(1025));
  EXPECT_FALSE(pacer.grant(later)) << "without the lead nothing past the clock is granted";
  const std::chrono::duration<double> wake = pacer.wake_for(later).time_since_epoch();
  EXPECT_NEAR(wake.count(), 1.025, 1e-6) << "it wakes when the clock reaches it";
  SetClock::at = SetClock::time_point(milliseconds(1025));
  EXPECT_TRUE(pacer.grant(later));

  pacer.lead(true);
  EXPECT_TRUE(pacer.grant(cycles_at(milliseconds(1050))));
}

}  // namespace
