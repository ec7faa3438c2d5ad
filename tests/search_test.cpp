// Whole-program scenarios of the frequency search with a scripted listener.

#include <gtest/gtest.h>

#include "machine/keyboard.h"
#include "support/keys.h"
#include "support/listener.h"
#include "support/rig.h"
#include "support/test_tone.h"

namespace {

using machine::Cycles;
using machine::key_word;
using testing_support::Answer;
using testing_support::divisor_of;
using testing_support::Listener;
using testing_support::ProgramRig;
using testing_support::row_text;
using testing_support::tones_of;

using testing_support::kEnter;
const std::uint16_t kY = testing_support::kUpperY;
using testing_support::kF1;
using testing_support::kLowerY;
using testing_support::kSpace;
constexpr Cycles kToneLength = testing_support::kTestToneCycles;

struct SearchRig : testing_support::ListenerRig {
  void answers(int first, int last, const Answer& a) {
    for (int n = first; n <= last; ++n) listener.answer(n, a);
  }
  std::vector<int> frequencies_heard() {
    std::vector<int> hz;
    for (const auto& t : tones_of(machine)) hz.push_back(static_cast<int>(t.divisor));
    return hz;
  }
};

std::vector<int> divisors(std::initializer_list<int> hz) {
  std::vector<int> d;
  for (int f : hz) d.push_back(static_cast<int>(divisor_of(f)));
  return d;
}

std::vector<int> range_hz(int from, int to, int step) {
  std::vector<int> hz;
  for (int f = from; f <= to; f += step) hz.push_back(static_cast<int>(divisor_of(f)));
  return hz;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Scenario {
  const char* name;
  std::vector<std::pair<std::pair<int, int>, Answer>> answers;  // tone numbers -> answer
  float heard_coarse, heard_fine, limit;
  std::vector<int> tone_divisors;
};

TEST(SearchTest, ScenariosGiveTheirLimitAndTones) {
  const Answer enter{{kEnter}}, yes{{kY}}, small_yes{{kLowerY}};
  // The fine stage stops at its first tone not heard, so later fine tones never sound.
  // Requests with the same divisor join into one sound: 14250 and 14375 Hz are both 83.
  const Scenario scenarios[] = {
      {"no key at all", {}, 4, 0, 4000, divisors({5000, 4125})},
      {"Enter to 14000, Y at 14125 and 14250",
       {{{1, 10}, enter}, {{12, 12}, yes}, {{13, 13}, small_yes}},
       14,
       2,
       14250,
       concat(range_hz(5000, 15000, 1000), divisors({14125, 14250}))},
      {"Enter in the fine stage is not heard",
       {{{1, 10}, enter}, {{12, 12}, enter}},
       14,
       0,
       14000,
       concat(range_hz(5000, 15000, 1000), divisors({14125}))},
      {"Enter for all 26 coarse tones",
       {{{1, 26}, enter}},
       0,
       0,
       0,
       concat(range_hz(5000, 30000, 1000), divisors({125}))},
      {"Y for all seven fine tones",
       {{{2, 8}, yes}},
       4,
       0,
       4000,
       concat(divisors({5000}), range_hz(4125, 4875, 125))},
      {"Space in the coarse stage",
       {{{1, 2}, enter}, {{3, 3}, Answer{{kSpace}}}},
       6,
       0,
       6000,
       concat(range_hz(5000, 7000, 1000), divisors({6125}))},
      {"an extended key in the coarse stage",
       {{{1, 1}, Answer{{kF1}}}},
       4,
       0,
       4000,
       divisors({5000, 4125})},
      {"a key pressed twice answers the next tone too",
       {{{1, 1}, Answer{{kEnter, kEnter}}}},
       6,
       0,
       6000,
       concat(range_hz(5000, 7000, 1000), divisors({6125}))},
  };
  for (const auto& sc : scenarios) {
    SearchRig rig;
    for (const auto& [span, answer] : sc.answers) rig.answers(span.first, span.second, answer);
    EXPECT_EQ(rig.run(), 0) << sc.name;
    EXPECT_EQ(rig.session().heard_coarse_index, sc.heard_coarse) << sc.name;
    EXPECT_EQ(rig.session().heard_fine_index, sc.heard_fine) << sc.name;
    EXPECT_EQ(rig.session().limit_hz, sc.limit) << sc.name;
    EXPECT_EQ(rig.frequencies_heard(), sc.tone_divisors) << sc.name;
    const auto tones = tones_of(rig.machine);
    for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
      EXPECT_EQ((tones[i].end - tones[i].start) % kToneLength, 0) << sc.name << ": whole lengths";
    }
  }
}

}  // namespace

namespace {

double seconds_between(Cycles a, Cycles b) {
  return static_cast<double>(b - a) / static_cast<double>(machine::kCyclesPerSecond);
}

TEST(SearchTimingTest, UnansweredToneIsFollowedBySilenceUntilTheWindowCloses) {
  SearchRig rig;
  rig.run();
  const auto tones = tones_of(rig.machine);
  ASSERT_GE(tones.size(), 2u);
  EXPECT_EQ(tones[0].end - tones[0].start, kToneLength);
  const double window = seconds_between(tones[0].start, tones[1].start);
  EXPECT_GE(window, 4.44);
  EXPECT_LE(window, 4.51);
}

TEST(SearchTimingTest, AnAnswerAtTSecondsShortensTheNextWindowToAbout175PlusT) {
  for (double t : {0.5, 1.2, 2.0}) {
    SearchRig rig;
    rig.listener.answer(1, Answer{{kEnter}, t});
    rig.run();
    const auto tones = tones_of(rig.machine);
    ASSERT_GE(tones.size(), 3u);
    EXPECT_EQ(tones[1].start, tones[0].end) << "the second tone follows without a gap";
    EXPECT_EQ(tones[1].divisor, divisor_of(6000));
    EXPECT_EQ(rig.session().heard_coarse_index, 5) << t;
    // The second window closes 1.75 + t s after the second tone starts; the first
    // fine tone starts then, or when the second tone ends if that is later.
    const double close = seconds_between(tones[1].start, tones[2].start);
    const double expected = std::max(1.75 + t, 2.7463);
    EXPECT_NEAR(close, expected, 0.06) << t;
    if (1.75 + t < 2.75) {
      EXPECT_EQ(tones[2].start, tones[1].end) << "hand-over into the fine stage";
    }
  }
}

TEST(SearchTimingTest, CtrlBreakInAWindowSilencesAtOnceAndCountsAsNotHeard) {
  SearchRig rig;
  rig.host.key_at(host::seconds(0.6), kEnter);  // answers the first tone
  Cycles break_at = 0;
  rig.listener.also([&](machine::Machine& m) {  // a break 1 s into the second tone
    const auto tones = tones_of(m);
    if (break_at == 0 && tones.size() == 2) {
      break_at = tones[1].start + host::seconds(1.0);
      rig.host.break_at(break_at);
    }
  });
  rig.run();
  const auto tones = tones_of(rig.machine);
  ASSERT_GE(tones.size(), 3u);
  EXPECT_EQ(tones[1].end, break_at) << "silenced at once";
  EXPECT_EQ(rig.session().heard_coarse_index, 5);
  EXPECT_EQ(tones[2].divisor, divisor_of(5125));
}

}  // namespace
