// The tone generator on the simulated machine, read through the speaker timeline.

#include "sound/tone_generator.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/keys.h"
#include "support/rig.h"
#include "support/test_tone.h"

namespace {

using machine::Cycles;
using machine::SpeakerChange;
using testing_support::ServiceRig;

constexpr Cycles kFast = testing_support::kFastTickCycles;
// The length in cycles expected of a tone of 50 clock ticks, the duration most tests use.
constexpr Cycles kTestTone = testing_support::kTestToneCycles;

using testing_support::error_of;

// Runs the machine until `t` in virtual time.
void run_until(ServiceRig& rig, Cycles t) {
  while (rig.machine.now() < t) rig.machine.idle();
}

// Sends the break interrupt to the console, so a break from the simulated host reaches it while a
// request is waiting. The handler captures this, so a rig has to stay where it was built.
struct ToneRig : ServiceRig {
  ToneRig() {
    machine.set_vector(machine::kBreakInterrupt, [this] { con.on_break(); });
  }
  sound::ToneGenerator& tones = services.tones;
  const std::vector<SpeakerChange>& timeline() const { return machine.speaker_changes(); }
};

// The divisor is the timer's 1,193,182 Hz over the frequency: 37 gives 32248, while 36 would need
// about 33143, above the signed 16-bit limit of 32767. The refused call leaves no trace on the
// timeline.
TEST(ToneGeneratorTest, LowestFrequencyAndDivisor) {
  ToneRig rig;
  EXPECT_EQ(error_of([&] { rig.tones.sound(36, 50); }), 5);
  EXPECT_TRUE(rig.timeline().empty());
  rig.tones.sound(37, 50);
  ASSERT_EQ(rig.timeline().size(), 1u);
  EXPECT_EQ(rig.timeline()[0].divisor, 32248u);
  EXPECT_EQ(error_of([&] { rig.tones.sound(-5, 1); }), 0) << "65531 as unsigned is a high pitch";
}

TEST(ToneGeneratorTest, FiftyTicksSoundFor1600FastTicks) {
  ToneRig rig;
  run_until(rig, 12345);
  // run_until() stops at the first moment at or after its target, so the start is read from the
  // machine and not assumed to be 12345.
  const Cycles start = rig.machine.now();
  rig.tones.sound(5000, 50);
  // During a tone the timer period is 2048 instead of 65536, 32 times as fast, so 50 clock ticks
  // are 50 * 32 = 1600 fast ticks.
  EXPECT_EQ(rig.tones.remaining(), 1600);
  EXPECT_EQ(rig.machine.timer_period(), 2048u);
  run_until(rig, start + 4 * machine::kCyclesPerSecond);
  ASSERT_EQ(rig.timeline().size(), 2u);
  EXPECT_EQ(rig.timeline()[0], (SpeakerChange{start, true, 238}));
  EXPECT_EQ(rig.timeline()[1], (SpeakerChange{start + kTestTone, false, 0}));
  EXPECT_EQ(rig.machine.timer_period(), 65536u) << "normal rate again";
}

TEST(ToneGeneratorTest, RequestDuringAToneWaitsAndFollowsWithoutGap) {
  ToneRig rig;
  rig.tones.sound(5000, 50);
  const Cycles start = rig.machine.now();
  run_until(rig, start + machine::kCyclesPerSecond);
  rig.tones.sound(6000, 50);
  EXPECT_EQ(rig.machine.now(), start + kTestTone) << "returns when the first tone has run out";
  run_until(rig, start + 3 * kTestTone);
  // Three changes for two tones: the second starts with a new divisor at the very cycle the first
  // ends, with no silent entry between them.
  ASSERT_EQ(rig.timeline().size(), 3u);
  EXPECT_EQ(rig.timeline()[1], (SpeakerChange{start + kTestTone, true, 198}));
  EXPECT_EQ(rig.timeline()[2], (SpeakerChange{start + 2 * kTestTone, false, 0}));
}

// 0.015 clock ticks are 0.48 fast ticks, which round to none, so such a request acts like a
// duration of 0: it cuts off the running tone and starts no new one.
TEST(ToneGeneratorTest, ShortDurationsSilenceAtOnceWithoutWaiting) {
  for (float duration : {0.0f, 0.015f}) {
    ToneRig rig;
    rig.tones.sound(5000, 50);
    run_until(rig, 100000);
    const Cycles at = rig.machine.now();
    rig.tones.sound(6000, duration);
    EXPECT_EQ(rig.machine.now(), at);
    EXPECT_FALSE(rig.machine.speaker().sounding);
    EXPECT_EQ(rig.tones.remaining(), 0);
  }
}

TEST(ToneGeneratorTest, LengthLimits) {
  ToneRig rig;
  EXPECT_EQ(error_of([&] { rig.tones.sound(1000, 65536.f); }), 5);
  // 2048 * 32 is 65536, one more than a 16-bit count holds, so from there on the count stays at
  // 65535. A duration of 65536 itself is refused with error 5.
  for (float duration : {2048.f, 3000.f, 65535.f}) {
    // Without this the next request would first wait out the previous one, nearly two minutes of
    // virtual time.
    rig.tones.silence();
    rig.tones.sound(1000, duration);
    EXPECT_EQ(rig.tones.remaining(), 65535) << duration;
  }
  rig.tones.silence();
  rig.tones.sound(1000, 1.0f / 64);  // exactly half a fast tick rounds up
  EXPECT_EQ(rig.tones.remaining(), 1);
}

// A bad frequency is reported while the earlier tone plays on: no virtual time passes and the
// speaker is left alone.
TEST(ToneGeneratorTest, RefusalComesBeforeAnyWait) {
  ToneRig rig;
  rig.tones.sound(5000, 50);
  const Cycles at = rig.machine.now();
  EXPECT_EQ(error_of([&] { rig.tones.sound(20, 50); }), 5);
  EXPECT_EQ(rig.machine.now(), at);
  EXPECT_TRUE(rig.machine.speaker().sounding);
}

TEST(ToneGeneratorTest, TimeOfDayKeepsItsRateDuringTones) {
  ToneRig rig;
  const std::uint32_t before = rig.machine.ticks_since_midnight();
  rig.tones.sound(5000, 50);
  rig.tones.sound(6000, 50);
  rig.tones.sound(7000, 50);
  const std::uint32_t during = rig.machine.ticks_since_midnight();
  // The second and third requests each wait out a tone of 50 ticks, so 100 have passed when the
  // third begins. The 60 that follow cover its 50 and 10 of silence, which makes 160.
  EXPECT_NEAR(during - before, 100, 1);
  run_until(rig,
            rig.machine.now() + 60 * machine::kClockTickCycles);  // the third tone, then silence
  EXPECT_NEAR(rig.machine.ticks_since_midnight() - before, 160, 2);
}

TEST(ToneGeneratorTest, BellDuringAToneWaitsForIt) {
  ToneRig rig;
  rig.tones.sound(5000, 50);
  const Cycles start = rig.machine.now();
  rig.con.put_char(7);
  EXPECT_EQ(rig.machine.now(), start + kTestTone);
  run_until(rig, start + kTestTone + 200 * kFast);
  ASSERT_EQ(rig.timeline().size(), 3u);
  EXPECT_EQ(rig.timeline()[1], (SpeakerChange{start + kTestTone, true, 1491}));
  // The bell lasts 128 fast ticks, or 4 clock ticks; the run of 200 goes past its end so that the
  // switch-off is recorded.
  EXPECT_EQ(rig.timeline()[2], (SpeakerChange{start + kTestTone + 128 * kFast, false, 0}));
}

TEST(ToneGeneratorTest, CtrlBreakSilencesAtOnceAndStopsTheWaitingRequest) {
  ToneRig rig;
  rig.tones.sound(5000, 50);
  const Cycles start = rig.machine.now();
  // The break has to be scheduled first, because the next request does not return until it is
  // interrupted.
  rig.host.break_at(start + machine::kCyclesPerSecond);
  EXPECT_THROW(rig.tones.sound(6000, 50), core::BreakHonoured);
  // Only the first tone's start and its early end are there: the waiting request never reached the
  // speaker.
  ASSERT_EQ(rig.timeline().size(), 2u);
  EXPECT_FALSE(rig.timeline()[1].sounding);
  EXPECT_LT(rig.timeline()[1].at - (start + machine::kCyclesPerSecond), kFast);
  EXPECT_FALSE(rig.con.break_pending().is_set()) << "the request took the break";
  EXPECT_EQ(rig.machine.timer_period(), 65536u);
}

// A break that is already pending is taken even when there is no tone to wait for.
TEST(ToneGeneratorTest, PendingBreakEndsTheNextRequestBeforeItsTone) {
  ToneRig rig;
  rig.con.break_pending().set();
  EXPECT_THROW(rig.tones.sound(5000, 50), core::BreakHonoured);
  EXPECT_TRUE(rig.timeline().empty());
}

}  // namespace
