// The careful procedure: the same stages, screens and result line, with a
// silent gap of random length before every tone, silent catch
// presentations at random points, fine steps that each sound a pitch of
// their own, and the limit confirmed by presenting its two pitches again.
// A key in a gap or a catch is a false press.

#include <cmath>

#include "core/rounding.h"
#include "session/search_steps.h"
#include "session/test_session.h"

namespace session {

namespace {

constexpr int kShortestGap = 100;  // hundredths of a second
constexpr int kLongestGap = 300;
constexpr int kCatchOneIn = 6;
constexpr int kPresentations = 3;  // of each pitch of the limit, the search's own included
constexpr int kConfirmations = 3;

std::uint16_t divisor_at(float frequency_hz) {
  return sound::divisor_for(static_cast<std::uint16_t>(core::round_to_integer(frequency_hz)));
}

}  // namespace

void TestSession::use_careful(std::uint64_t seed) {
  careful_ = true;
  seed_ = seed;
  chance_ = Chance(seed);
}

// Waits for the speaker to fall silent, then 1 to 3 s more while polling
// the keyboard; the gap counts once as answered however many keys came.
void TestSession::silent_gap() {
  s_.tones.wait_for_silence();
  const int length = chance_.between(kShortestGap, kLongestGap);
  const int from = s_.clock.hundredths();
  bool answered = false;
  while (s_.clock.hundredths() - from < length)
    answered = !s_.console.poll_key().empty() || answered;
  count_silent(answered);
}

// A window as a tone's, with no tone.
void TestSession::catch_presentation() {
  s_.clock.set_time_text(core::Text("00:00:00"));
  response_window();
  count_silent(!answer.empty());
}

void TestSession::count_silent(bool answered) {
  ++silent_intervals;
  if (answered) ++false_presses;
}

// A gap, about one time in six a catch and a gap after it, then the tone
// and its window. A catch is always followed by a tone, so two never come
// in a row.
bool TestSession::present(float frequency_hz, bool fine) {
  silent_gap();
  if (chance_.one_in(kCatchOneIn)) {
    catch_presentation();
    silent_gap();
  }
  sound_and_open_window(frequency_hz);
  response_window();
  const bool was_heard = heard(fine ? fine_answer_heard() : answer_is_enter(), frequency_hz);
  Tally& t = tally_[divisor_at(frequency_hz)];
  ++t.presented;
  if (was_heard) ++t.heard;
  return was_heard;
}

TestPhase TestSession::careful_coarse_stage() {
  at_step(150);
  start_round();
  heard_coarse_index = kLastCoarseIndex;
  for (coarse_index = kFirstCoarseIndex; !(coarse_index > kLastCoarseIndex);
       coarse_index = coarse_index + 1) {
    at_step(170);
    if (!present(coarse_step_hz * coarse_index, false)) {
      at_step(190);
      heard_coarse_index = coarse_index - 1;
      break;
    }
  }
  return TestPhase::FineStage;
}

// A fine request that would sound as the tone before it (the same timer
// divisor) is skipped: it can tell nothing new, and counts as that tone.
TestPhase TestSession::careful_fine_stage() {
  at_step(210);
  const float base_hz = coarse_step_hz * heard_coarse_index;
  heard_fine_index = kLastFineIndex;
  std::uint16_t previous = divisor_at(base_hz);
  for (fine_index = kFirstFineIndex; !(fine_index > kLastFineIndex); fine_index = fine_index + 1) {
    const float hz = base_hz + fine_step_hz * fine_index;
    if (divisor_at(hz) == previous) continue;
    previous = divisor_at(hz);
    at_step(230);
    if (!present(hz, true)) {
      at_step(250);
      heard_fine_index = fine_index - 1;
      break;
    }
  }
  at_step(270);
  const float heard_hz = base_hz + fine_step_hz * heard_fine_index;
  float missed_hz = 0;  // none: every tone was heard
  if (heard_fine_index < kLastFineIndex) {
    missed_hz = heard_hz + fine_step_hz;
  } else if (heard_coarse_index < kLastCoarseIndex) {
    missed_hz = coarse_step_hz * (heard_coarse_index + 1);
  }
  confirm_limit(heard_hz, missed_hz);
  return TestPhase::Result;
}

// One fine step from `hz` toward `direction` (+1 up, -1 down) to a pitch
// that sounds differently; 0 past the top, `hz` itself at the bottom.
float TestSession::fine_step_from(float hz, int direction) const {
  float next = hz;
  do {
    next = next + fine_step_hz * static_cast<float>(direction);
    if (next > kTopRequestHz) return 0;
    if (next < fine_step_hz) return hz;
  } while (divisor_at(next) == divisor_at(hz));
  return next;
}

void TestSession::add_presentations(std::vector<float>& list, float hz) {
  for (int n = tally_[divisor_at(hz)].presented; n < kPresentations; ++n) list.push_back(hz);
}

// Whether two thirds of a pitch's presentations went as the limit says.
bool TestSession::stands(float hz, bool as_heard) {
  const Tally& t = tally_[divisor_at(hz)];
  const int agreeing = as_heard ? t.heard : t.presented - t.heard;
  return 3 * agreeing >= 2 * t.presented;
}

// The last heard and the first missed pitch are presented again in random
// order among gaps until each has three presentations. The limit stands
// when the heard one was heard and the missed one missed in two of three;
// otherwise it moves one fine step toward the answers and is confirmed
// again, at most three times in all. The limit is the pitch that sounded.
void TestSession::confirm_limit(float heard_hz, float missed_hz) {
  for (int round = 0; round < kConfirmations; ++round) {
    std::vector<float> list;
    add_presentations(list, heard_hz);
    if (missed_hz > 0) add_presentations(list, missed_hz);
    chance_.shuffle(list);
    for (float hz : list) present(hz, true);
    const bool heard_stands = stands(heard_hz, true);
    if (heard_stands && (missed_hz <= 0 || stands(missed_hz, false))) break;
    if (!heard_stands) {
      const float lower = fine_step_from(heard_hz, -1);
      if (lower == heard_hz) break;
      missed_hz = heard_hz;
      heard_hz = lower;
    } else {
      heard_hz = missed_hz;
      missed_hz = fine_step_from(missed_hz, +1);
    }
  }
  limit_hz = static_cast<float>(std::lround(sound::pitch_of(divisor_at(heard_hz))));
  ended_at_ceiling = missed_hz > 0 && !s_.tones.can_sound(core::round_to_integer(missed_hz));
}

}  // namespace session
