// The response clock: setting texts, readings and the response window.

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/rig.h"

namespace {

using core::Text;
using testing_support::ServiceRig;

// Minutes and seconds that are not given read as 0, a dot separates as a colon does, and text
// after a full hh:mm:ss is ignored.
TEST(ResponseClockTest, SettingTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"00:00:00", "00:00:00"}, {"12", "12:00:00"},       {"12:", "12:00:00"},
      {"7:05:09", "07:05:09"},  {"12.30.15", "12:30:15"}, {"12:30:15xyz", "12:30:15"},
      {"23:59:59", "23:59:59"}, {"1:2:3", "01:02:03"},
  };
  for (const auto& [text, reading] : cases) {
    ServiceRig rig;
    rig.services.clock.set_time_text(Text(text));
    // The clock holds whole ticks of about 5.5 hundredths, so a setting can land up to one tick
    // past the second, never before it; hence fewer than 6 hundredths.
    EXPECT_LT(rig.machine.get_time().hundredths, 6) << text;
    EXPECT_EQ(rig.services.clock.time_text(), Text(reading)) << text;
  }
}

TEST(ResponseClockTest, BadSettingsRaiseError5AndLeaveTheTime) {
  for (const char* text : {"", "x", "12-30", "25:00:00", "12:60", "1a"}) {
    ServiceRig rig;
    // A count other than midnight, so that a setting that failed after resetting the clock would
    // show below.
    rig.machine.set_ticks_since_midnight(1000);
    try {
      rig.services.clock.set_time_text(Text(text));
      ADD_FAILURE() << '"' << text << "\" accepted";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.code, 5) << text;
    }
    EXPECT_EQ(rig.machine.ticks_since_midnight(), 1000u) << text;
  }
}

// The first clock tick at which the time of day is at least `hundredths`.
std::uint32_t first_tick_at(std::int64_t hundredths) {
  // Adding 6553599, the divisor less one, rounds the division up. 6553600 is 100 times 65536, the
  // cycles in a tick.
  return static_cast<std::uint32_t>((hundredths * machine::kCyclesPerSecond + 6553599) / 6553600);
}

TEST(ResponseClockTest, ReadingsRoundToTheNearestSecond) {
  struct Case {
    std::int64_t hundredths;
    int ticks_offset;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "00:00:00"},       {450, -1, "00:00:04"}, {450, 0, "00:00:05"},
      {5950, -1, "00:00:59"},   {5950, 0, "00:01:00"}, {359950, 0, "01:00:00"},
      {359950, -1, "00:59:59"},
  };
  for (const auto& c : cases) {
    ServiceRig rig;
    // An offset of -1 becomes the largest unsigned value, and the sum wraps to the tick before. At
    // 450 hundredths this tests both sides of 4.5 seconds: the tick before reads 4, the first tick
    // at or past it reads 5.
    rig.machine.set_ticks_since_midnight(first_tick_at(c.hundredths) +
                                         static_cast<std::uint32_t>(c.ticks_offset));
    EXPECT_EQ(rig.services.clock.time_text(), Text(c.text))
        << c.hundredths << " " << c.ticks_offset;
  }
}

TEST(ResponseClockTest, WindowClosesAboutFourAndAHalfSecondsAfterTheSetting) {
  // The phases place the setting at different points within a tick. A late one shortens the first
  // tick of the window by up to 0.055 seconds, which is why the bounds below lie that far apart.
  for (machine::Cycles phase : {0, 1000, 30000, 65535}) {
    ServiceRig rig;
    rig.host.at(3 * machine::kClockTickCycles + phase, [](machine::Machine&) {});
    while (rig.machine.now() < 3 * machine::kClockTickCycles + phase) rig.machine.idle();
    const machine::Cycles set_at = rig.machine.now();
    rig.services.clock.set_time_text(Text("00:00:00"));
    EXPECT_EQ(rig.services.clock.time_text(), Text("00:00:00"));
    while (rig.services.clock.time_text() < Text("00:00:05")) rig.machine.idle();
    const double seconds =
        static_cast<double>(rig.machine.now() - set_at) / machine::kCyclesPerSecond;
    EXPECT_GE(seconds, 4.44) << phase;
    EXPECT_LE(seconds, 4.51) << phase;
  }
}

}  // namespace
