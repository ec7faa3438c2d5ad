// Steps 130 to 270: the pause, the coarse and the fine stage, the limit.

#include <algorithm>
#include <cmath>

#include "console/key_codes.h"
#include "core/rounding.h"
#include "session/search_steps.h"
#include "session/test_session.h"

namespace session {

namespace {

const core::Text& clock_start() {
  static const core::Text text("00:00:00");
  return text;
}

const core::Text& window_end() {
  static const core::Text text("00:00:05");
  return text;
}

}  // namespace

int search_ceiling_hz(int rate) {
  if (rate <= 0) return 0;
  // The search requests whole multiples of its fine step, up to the top
  // fine tone above the last coarse one.
  int top = 0;
  for (int hz = kFineStepHz; hz <= kTopRequestHz; hz += kFineStepHz) {
    const std::uint16_t divisor = sound::divisor_for(static_cast<std::uint16_t>(hz));
    if (sound::can_sound(divisor, rate)) {
      top = std::max(top, static_cast<int>(std::lround(sound::pitch_of(divisor))));
    }
  }
  return top;
}

bool TestSession::answer_is_yes() const {
  return answer == core::Text("Y") || answer == core::Text("y");
}

bool TestSession::answer_is_enter() const {
  return answer == core::Text::of_byte(console::code::kEnter);
}

// The opening screen tells the listener to press Enter for each tone heard,
// so Enter counts in the fine stage as Y does.
bool TestSession::fine_answer_heard() const {
  return answer_is_yes() || answer_is_enter();
}

TestPhase TestSession::pause() {
  at_step(130);
  // The system pauses with an empty counted loop, whose length was the
  // processor's speed; it is kept as written and takes no machine time here.
  for (float count = 1; count <= 1000; count = count + 1) {
  }
  at_step(140);
  coarse_step_hz = kCoarseStepHz;
  fine_step_hz = kFineStepHz;
  return TestPhase::CoarseStage;
}

// Whether the tone just sounded was heard: acknowledged, and sounded at all.
// A key for a tone that the output could not sound is a false press, and
// that tone counts as not heard, so no limit lies above what was played.
bool TestSession::heard(bool acknowledged, float frequency_hz) {
  const bool sounded = s_.tones.can_sound(core::round_to_integer(frequency_hz));
  if (!sounded) count_silent(acknowledged);
  if (!(acknowledged && sounded)) ended_at_ceiling = !sounded;
  return acknowledged && sounded;
}

// Each round is a result of its own: what the one before met (false
// presses, a change of output) is not its.
void TestSession::start_round() {
  s_.machine.set_speaker_output_changed(false);
  false_presses = silent_intervals = 0;
  ended_at_ceiling = false;
  tally_.clear();
}

// Requests the tone, then opens its window: the clock is set once the tone
// has started, so a request that waited for the sounding tone still leaves
// the listener the whole window after its own tone begins. Keys typed
// meanwhile stay in the type-ahead buffer for the window's first poll.
void TestSession::sound_and_open_window(float frequency_hz) {
  s_.tones.sound(core::round_to_integer(frequency_hz), kToneTicks);
  s_.clock.set_time_text(clock_start());
}

// Polls the keyboard, then reads the clock, until a key or the window's end.
void TestSession::response_window() {
  bool open = true;
  do {
    answer = s_.console.poll_key();
    open = s_.clock.time_text() < window_end();
  } while (answer.empty() && open);
}

TestPhase TestSession::coarse_stage() {
  at_step(150);
  start_round();
  // A stage in which every tone is heard ends at its last tone.
  heard_coarse_index = kLastCoarseIndex;
  for (coarse_index = kFirstCoarseIndex; !(coarse_index > kLastCoarseIndex);
       coarse_index = coarse_index + 1) {
    at_step(160);  // the window opens with the tone, at step 170
    at_step(170);
    const float hz = coarse_step_hz * coarse_index;
    sound_and_open_window(hz);
    at_step(180);
    response_window();
    if (!heard(answer_is_enter(), hz)) {
      at_step(190);
      heard_coarse_index = coarse_index - 1;
      coarse_index = kLastCoarseIndex;  // ends the loop as the system does, by its index
    }
    at_step(200);
  }
  return TestPhase::FineStage;
}

TestPhase TestSession::fine_stage() {
  at_step(210);
  heard_fine_index = kLastFineIndex;
  for (fine_index = kFirstFineIndex; !(fine_index > kLastFineIndex); fine_index = fine_index + 1) {
    at_step(220);  // the window opens with the tone, at step 230
    at_step(230);
    const float hz = coarse_step_hz * heard_coarse_index + fine_step_hz * fine_index;
    sound_and_open_window(hz);
    at_step(240);
    response_window();
    if (!heard(fine_answer_heard(), hz)) {
      at_step(250);
      heard_fine_index = fine_index - 1;
      fine_index = kLastFineIndex;  // ends the loop as the system does, by its index
    }
    at_step(260);
  }
  at_step(270);
  limit_hz = coarse_step_hz * heard_coarse_index + fine_step_hz * heard_fine_index;
  return TestPhase::Result;
}

}  // namespace session
