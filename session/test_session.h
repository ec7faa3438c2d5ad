#pragma once
// The test procedure: a fixed sequence of numbered steps, 10 to 310, over
// the values of one TestSession. The opening waits for Enter and the name
// prompt takes the listener's name; the coarse stage sounds 5000 Hz upward
// in 1000 Hz steps while Enter answers each tone (Enter during a tone moves
// to the next pitch, any other key or none ends the stage); the fine stage
// climbs in 125 Hz steps while Enter or Y answers; then the limit, the
// result and the offer to run again. Each window is timed from its tone's
// start, and a stage whose every tone is heard ends at its last tone.

#include "core/text.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/services.h"

namespace session {

enum class TestPhase { Opening, NameEntry, Pause, CoarseStage, FineStage, Result, RunAgain, End };

class TestSession : public lifecycle::Procedure {
 public:
  TestSession(lifecycle::Services& services, lifecycle::Lifecycle& lifecycle)
      : s_(services), life_(lifecycle) {}

  void reset() override;
  [[noreturn]] void run() override;

  // The test's values: numbers in single precision, texts as Text.
  core::Text answer;
  core::Text first_name;
  float coarse_index = 0;
  float coarse_step_hz = 0;
  float fine_step_hz = 0;
  float heard_coarse_index = 0;
  float fine_index = 0;
  float heard_fine_index = 0;
  float limit_hz = 0;

  int current_step() const { return step_; }

 private:
  void run_phases();
  void at_step(int step) { step_ = step; }

  TestPhase opening();
  TestPhase name_entry();
  // Steps 130 and 140; a repeat round enters the coarse stage at step 150.
  TestPhase pause();
  TestPhase coarse_stage();
  TestPhase fine_stage();
  TestPhase result();
  // Hands the result line's name and limit to the host's observer, if any.
  void tell_result() const;
  TestPhase run_again();

  core::Text enter_key_picture() const;
  void wait_for_answer();
  void sound_and_open_window(float frequency_hz);
  void response_window();
  bool answer_is_yes() const;
  bool answer_is_enter() const;
  bool fine_answer_heard() const;

  lifecycle::Services& s_;
  lifecycle::Lifecycle& life_;
  int step_ = 0;
};

}  // namespace session
