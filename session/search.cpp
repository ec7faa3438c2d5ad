// Steps 130 to 270: the pause, the coarse and the fine stage, the limit.

#include "console/key_codes.h"
#include "core/rounding.h"
#include "session/test_session.h"

namespace session {

namespace {

// A test tone lasts 50 clock ticks: 50 * 65536 / 1193182 = 2.746 s.
constexpr float kToneTicks = 50;

const core::Text& clock_start() {
  static const core::Text text("00:00:00");
  return text;
}

const core::Text& window_end() {
  static const core::Text text("00:00:05");
  return text;
}

}  // namespace

bool TestSession::answer_is_yes() const {
  return answer == core::Text("Y") || answer == core::Text("y");
}

TestPhase TestSession::pause() {
  at_step(130);
  // The system pauses with an empty counted loop, whose length was the
  // processor's speed; it is kept as written and takes no machine time here.
  for (float count = 1; count <= 1000; count = count + 1) {
  }
  at_step(140);
  coarse_step_hz = 1000;
  fine_step_hz = 125;
  return TestPhase::CoarseStage;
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
  for (coarse_index = 5; !(coarse_index > 30); coarse_index = coarse_index + 1) {
    at_step(160);
    s_.clock.set_time_text(clock_start());
    at_step(170);
    s_.tones.sound(core::round_to_integer(coarse_step_hz * coarse_index), kToneTicks);
    at_step(180);
    response_window();
    if (answer != core::Text::of_byte(console::code::kEnter)) {
      at_step(190);
      heard_coarse_index = coarse_index - 1;
      coarse_index = 30;  // ends the loop as the system does, by its index
    }
    at_step(200);
  }
  return TestPhase::FineStage;
}

TestPhase TestSession::fine_stage() {
  at_step(210);
  for (fine_index = 1; !(fine_index > 7); fine_index = fine_index + 1) {
    at_step(220);
    s_.clock.set_time_text(clock_start());
    at_step(230);
    s_.tones.sound(
        core::round_to_integer(coarse_step_hz * heard_coarse_index + fine_step_hz * fine_index),
        kToneTicks);
    at_step(240);
    response_window();
    if (!answer_is_yes()) {
      at_step(250);
      heard_fine_index = fine_index - 1;
      fine_index = 7;  // ends the loop as the system does, by its index
    }
    at_step(260);
  }
  at_step(270);
  limit_hz = coarse_step_hz * heard_coarse_index + fine_step_hz * heard_fine_index;
  return TestPhase::Result;
}

}  // namespace session
