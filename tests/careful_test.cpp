// The careful procedure in virtual time: silent gaps before every tone,
// silent catch windows, a run replayed by its seed, and the limit moved
// when its confirmation fails.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "support/keys.h"
#include "support/listener.h"
#include "support/rig.h"

namespace {

using testing_support::Answer;
using testing_support::HeardTone;
using testing_support::kEnter;
using testing_support::tones_of;

double seconds(machine::Cycles c) {
  return static_cast<double>(c) / static_cast<double>(machine::kCyclesPerSecond);
}

// A careful run on a 48 kHz output with a listener who hears to `limit_hz`
// and answers 0.5 s into each tone, except as `skip` says.
struct CarefulRig : testing_support::ListenerRig {
  explicit CarefulRig(std::uint64_t seed, double limit_hz = 16580,
                      const std::function<bool(const HeardTone&)>& skip = nullptr) {
    machine.set_speaker_output_rate(48000);
    program.use_careful(seed);
    program.set_result_observer([this](const lifecycle::TestResult& r) { told = r; });
    listener.answer_by(program.services().tones, [=](const HeardTone& t) -> std::optional<Answer> {
      if (!t.sounds || t.pitch_hz > limit_hz || (skip && skip(t))) return std::nullopt;
      return Answer{{kEnter}, 0.5};
    });
  }
  lifecycle::TestResult told;
};

TEST(CarefulTest, EveryToneFollowsASilentGapAndSomeASilentCatchWindow) {
  CarefulRig rig(7);
  ASSERT_EQ(rig.run(), 0);
  const auto tones = tones_of(rig.machine);
  ASSERT_EQ(tones.size(), 20u) << "13 coarse, 3 fine (2 skipped) and 4 to confirm";
  int catches = 0;
  double shortest = 1e9, longest = 0;
  for (std::size_t i = 1; i < tones.size(); ++i) {
    const double silence = seconds(tones[i].start - tones[i - 1].end);
    shortest = std::min(shortest, silence);
    longest = std::max(longest, silence);
    // Answered tones leave only the gaps: a catch adds a whole window.
    if (silence > 3.0 + 4.4) ++catches;
  }
  EXPECT_GE(shortest, 1.0 - 0.06) << "a clock tick short at most";
  EXPECT_LT(shortest, 1.6);
  EXPECT_GT(longest, 2.4);
  EXPECT_GE(catches, 1);
  EXPECT_LE(catches, static_cast<int>(tones.size()) / 3);
  EXPECT_EQ(rig.told.false_presses, 0);
  EXPECT_EQ(rig.told.limit, "16572");
}

TEST(CarefulTest, ASeedReplaysItsRunAndAnotherSeedTimesItDifferently) {
  CarefulRig first(7), again(7), other(8);
  ASSERT_EQ(first.run(), 0);
  ASSERT_EQ(again.run(), 0);
  ASSERT_EQ(other.run(), 0);
  EXPECT_EQ(first.machine.speaker_changes(), again.machine.speaker_changes());
  EXPECT_NE(first.machine.speaker_changes(), other.machine.speaker_changes());
  EXPECT_EQ(first.told.seed, 7u);
  EXPECT_EQ(other.told.seed, 8u);
  EXPECT_EQ(other.told.limit, first.told.limit) << "the same listener, the same limit";
}

// Fine requests of one divisor sound alike: 16375 and 16500 Hz are both
// 72 (16572 Hz), so only one of them is played.
TEST(CarefulTest, EachFineToneSoundsAPitchOfItsOwn) {
  CarefulRig rig(3);
  ASSERT_EQ(rig.run(), 0);
  const auto tones = tones_of(rig.machine);
  int seventy_two = 0;
  for (const auto& t : tones) seventy_two += t.divisor == 72 ? 1 : 0;
  EXPECT_EQ(seventy_two, 3) << "once in the fine stage, twice to confirm";
}

// A listener who hears 16572 Hz only the first time: its confirmation
// fails, the limit steps down to 16345 Hz (16250's divisor 73), whose
// three presentations are heard, while 16572 Hz now counts as missed.
TEST(CarefulTest, AFailedConfirmationStepsTheLimitTowardTheAnswers) {
  int heard_72 = 0;
  CarefulRig rig(11, 16580, [&](const HeardTone& t) {
    return std::lround(t.pitch_hz) == 16572 && heard_72++ > 0;
  });
  ASSERT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.told.limit, "16345");
  EXPECT_EQ(rig.told.false_presses, 0);
  EXPECT_FALSE(rig.told.ended_at_ceiling);
}

}  // namespace
