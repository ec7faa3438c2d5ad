// Whole-program scenarios of the frequency search with a scripted listener.

#include <gtest/gtest.h>

#include "machine/keyboard.h"
#include "session/search_steps.h"
#include "support/keys.h"
#include "support/listener.h"
#include "support/rig.h"
#include "support/test_tone.h"

namespace {

using machine::Cycles;
using machine::key_word;
using testing_support::Answer;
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
  std::vector<int> divisors_heard() {
    std::vector<int> divisors;
    for (const auto& t : tones_of(machine)) divisors.push_back(static_cast<int>(t.divisor));
    return divisors;
  }
};

// The divisors of the coarse pitches 5000, 6000, ... 30000 Hz.
const std::vector<int> kCoarseDivisors = {238, 198, 170, 149, 132, 119, 108, 99, 91,
                                          85,  79,  74,  70,  66,  62,  59,  56, 54,
                                          51,  49,  47,  45,  44,  42,  41,  39};

// The first `count` coarse tones, then the tones that follow them.
std::vector<int> coarse_then(std::ptrdiff_t count, const std::vector<int>& after) {
  std::vector<int> divisors(kCoarseDivisors.begin(), kCoarseDivisors.begin() + count);
  divisors.insert(divisors.end(), after.begin(), after.end());
  return divisors;
}

// The listener's answer to the tones numbered first to last.
struct Answers {
  int first = 0;
  int last = 0;
  Answer answer;
};

struct Scenario {
  const char* name;
  std::vector<Answers> answers;
  float heard_coarse, heard_fine, limit;
  std::vector<int> divisors;  // of the tones that sounded, in order
};

TEST(SearchTest, ScenariosGiveTheirLimitAndTones) {
  const Answer enter{{kEnter}}, yes{{kY}}, small_yes{{kLowerY}};
  // The fine stage stops at its first tone not heard, so later fine tones never sound.
  // Requests with the same divisor join into one sound: 14250 and 14375 Hz are both 83.
  const Scenario scenarios[] = {
      {.name = "no key at all",
       .answers = {},
       .heard_coarse = 4,
       .heard_fine = 0,
       .limit = 4000,
       .divisors = {238, 289}},  // 5000 Hz, then 4125 Hz
      {.name = "Enter to 14000, Y at 14125 and 14250",
       .answers = {{.first = 1, .last = 10, .answer = enter},
                   {.first = 12, .last = 12, .answer = yes},
                   {.first = 13, .last = 13, .answer = small_yes}},
       .heard_coarse = 14,
       .heard_fine = 2,
       .limit = 14250,
       .divisors = coarse_then(11, {84, 83})},
      {.name = "Enter in the fine stage is heard as Y is",
       .answers = {{.first = 1, .last = 10, .answer = enter},
                   {.first = 12, .last = 12, .answer = enter}},
       .heard_coarse = 14,
       .heard_fine = 1,
       .limit = 14125,
       .divisors = coarse_then(11, {84, 83})},
      {.name = "Enter for all 26 coarse tones ends the coarse stage at 30000",
       .answers = {{.first = 1, .last = 26, .answer = enter}},
       .heard_coarse = 30,
       .heard_fine = 0,
       .limit = 30000,
       // then 30125 Hz, which sounds as 30000 Hz does (divisor 39) and joins it
       .divisors = coarse_then(26, {})},
      {.name = "all seven fine tones heard ends the fine stage at 875",
       .answers = {{.first = 2, .last = 3, .answer = yes},
                   {.first = 4, .last = 6, .answer = enter},
                   {.first = 7, .last = 8, .answer = small_yes}},
       .heard_coarse = 4,
       .heard_fine = 7,
       .limit = 4875,
       .divisors = coarse_then(1, {289, 280, 272, 265, 257, 251, 244})},  // 4125 to 4875 Hz
      {.name = "Space in the coarse stage",
       .answers = {{.first = 1, .last = 2, .answer = enter},
                   {.first = 3, .last = 3, .answer = Answer{{kSpace}}}},
       .heard_coarse = 6,
       .heard_fine = 0,
       .limit = 6000,
       .divisors = coarse_then(3, {194})},  // then 6125 Hz
      {.name = "an extended key in the coarse stage",
       .answers = {{.first = 1, .last = 1, .answer = Answer{{kF1}}}},
       .heard_coarse = 4,
       .heard_fine = 0,
       .limit = 4000,
       .divisors = {238, 289}},
      {.name = "a key pressed twice answers the next tone too",
       .answers = {{.first = 1, .last = 1, .answer = Answer{{kEnter, kEnter}}}},
       .heard_coarse = 6,
       .heard_fine = 0,
       .limit = 6000,
       .divisors = coarse_then(3, {194})},
  };
  for (const auto& sc : scenarios) {
    SearchRig rig;
    for (const Answers& a : sc.answers) rig.answers(a.first, a.last, a.answer);
    EXPECT_EQ(rig.run(), 0) << sc.name;
    EXPECT_EQ(rig.session().heard_coarse_index, sc.heard_coarse) << sc.name;
    EXPECT_EQ(rig.session().heard_fine_index, sc.heard_fine) << sc.name;
    EXPECT_EQ(rig.session().limit_hz, sc.limit) << sc.name;
    EXPECT_EQ(rig.divisors_heard(), sc.divisors) << sc.name;
    const auto tones = tones_of(rig.machine);
    for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
      EXPECT_EQ((tones[i].end - tones[i].start) % kToneLength, 0) << sc.name << ": whole lengths";
    }
  }
}

// The pitches that session/ exports for the sound check are the ones the
// search plays: a listener who hears every pitch up to a limit is played
// the coarse requests up to the first missed, then the fine requests
// above the last coarse step heard up to the first missed.
TEST(SearchTest, TheSearchPlaysTheExportedPitches) {
  for (const double limit_hz : {0.0, 6600.0, 14500.0, 1e9}) {
    testing_support::ListenerRig rig;
    rig.machine.set_speaker_output_rate(96000);  // every pitch sounds
    std::vector<double> played;
    rig.listener.answer_by(rig.program.services().tones,
                           [&](const testing_support::HeardTone& t) -> std::optional<Answer> {
                             played.push_back(t.pitch_hz);
                             if (t.pitch_hz > limit_hz) return std::nullopt;
                             return Answer{{kEnter}};
                           });
    EXPECT_EQ(rig.run(), 0);
    std::vector<double> expected;
    const auto heard = [&](int hz) {
      expected.push_back(sound::pitch_of(sound::divisor_for(static_cast<std::uint16_t>(hz))));
      return expected.back() <= limit_hz;
    };
    int heard_coarse = session::kLastCoarseIndex;
    const std::vector<int> coarse = session::coarse_requests();
    for (std::size_t k = 0; k < coarse.size(); ++k) {
      if (!heard(coarse[k])) {
        heard_coarse = session::kFirstCoarseIndex + static_cast<int>(k) - 1;
        break;
      }
    }
    for (const int hz : session::fine_requests(heard_coarse)) {
      if (!heard(hz)) break;
    }
    EXPECT_EQ(played, expected) << "a listener who hears to " << limit_hz << " Hz";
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

// A tone that waited for the answered one still gets its whole window of
// about 4.5 s from its own start, however soon the answer came.
TEST(SearchTimingTest, AWindowRunsItsWholeLengthFromItsOwnTonesStart) {
  for (double t : {0.5, 1.2, 2.0, 3.0}) {
    SearchRig rig;
    rig.listener.answer(1, Answer{{kEnter}, t});
    rig.run();
    const auto tones = tones_of(rig.machine);
    ASSERT_GE(tones.size(), 3u);
    EXPECT_EQ(tones[1].divisor, 198u);  // 6000 Hz
    if (t < 2.75) {
      EXPECT_EQ(tones[1].start, tones[0].end) << "the second tone follows without a gap";
    } else {
      EXPECT_NEAR(seconds_between(tones[0].start, tones[1].start), t, 0.01) << "at once";
    }
    EXPECT_EQ(rig.session().heard_coarse_index, 5) << t;
    // The second window closes and the first fine tone starts.
    const double close = seconds_between(tones[1].start, tones[2].start);
    EXPECT_GE(close, 4.44) << t;
    EXPECT_LE(close, 4.51) << t;
  }
}

// A listener who answers 2.4 s after each tone, after a quick answer to
// the one before, is still counted as hearing it.
TEST(SearchTimingTest, ASlowAnswerAfterAQuickOneCounts) {
  SearchRig rig;
  rig.answers(1, 9, Answer{{kEnter}, 0.55});
  rig.answers(10, 12, Answer{{kEnter}, 2.4});
  rig.run();
  EXPECT_EQ(rig.session().heard_coarse_index, 16);
}

TEST(SearchTimingTest, CtrlBreakInAWindowSilencesAtOnceAndCountsAsNotHeard) {
  SearchRig rig;
  rig.host.key_at(host::cycles_for_seconds(0.6), kEnter);  // answers the first tone
  Cycles break_at = 0;
  rig.listener.also([&](machine::Machine& m) {  // a break 1 s into the second tone
    const auto tones = tones_of(m);
    if (break_at == 0 && tones.size() == 2) {
      break_at = tones[1].start + host::cycles_for_seconds(1.0);
      rig.host.break_at(break_at);
    }
  });
  rig.run();
  const auto tones = tones_of(rig.machine);
  ASSERT_GE(tones.size(), 3u);
  EXPECT_EQ(tones[1].end, break_at) << "silenced at once";
  EXPECT_EQ(rig.session().heard_coarse_index, 5);
  EXPECT_EQ(tones[2].divisor, 232u);  // 5125 Hz
}

}  // namespace
