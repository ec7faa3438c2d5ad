#pragma once
// The test procedure: a fixed sequence of numbered steps, 10 to 310, over
// the values of one TestSession. The opening waits for Enter and the name
// prompt takes the listener's name; the coarse stage sounds 5000 Hz upward
// in 1000 Hz steps while Enter answers each tone (Enter during a tone moves
// to the next pitch, any other key or none ends the stage); the fine stage
// climbs in 125 Hz steps while Enter or Y answers; then the limit, the
// result and the offer to run again. Each window is timed from its tone's
// start, and a stage whose every tone is heard ends at its last tone.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/services.h"
#include "session/chance.h"

namespace session {

enum class TestPhase { Opening, NameEntry, Pause, CoarseStage, FineStage, Result, RunAgain, End };

// The highest pitch, in whole hertz, that the search can sound on an output
// playing at `rate` samples a second; 0 when the rate is not known.
int search_ceiling_hz(int rate);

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

  // Of each round, for the notes under the result and its record: keys that
  // acknowledged a tone the output could not sound (counted as not heard),
  // and whether the tone that ended the search was one of those.
  int false_presses = 0;
  bool ended_at_ceiling = false;
  // The careful procedure's silent intervals: gaps, catches and tones that
  // could not sound; a key in one is a false press.
  int silent_intervals = 0;

  // From the next round on, the careful procedure, with its random choices
  // drawn from `seed`.
  void use_careful(std::uint64_t seed);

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
  // The result as the line shows it, with what was played and answered.
  lifecycle::TestResult result_told() const;
  // The sentences under the result line; the row that follows them.
  std::vector<std::string> result_notes(const lifecycle::TestResult& told) const;
  int show_notes(const std::vector<std::string>& notes);
  TestPhase run_again();

  core::Text enter_key_picture() const;
  void wait_for_answer();
  void sound_and_open_window(float frequency_hz);
  void response_window();
  bool answer_is_yes() const;
  bool answer_is_enter() const;
  bool fine_answer_heard() const;
  bool heard(bool acknowledged, float frequency_hz);
  void start_round();

  // The careful procedure (careful.cpp).
  TestPhase careful_coarse_stage();
  TestPhase careful_fine_stage();
  bool present(float frequency_hz, bool fine);
  void silent_gap();
  void catch_presentation();
  void count_silent(bool answered);
  void confirm_limit(float heard_hz, float missed_hz);
  float fine_step_from(float hz, int direction) const;
  void add_presentations(std::vector<float>& list, float hz);
  bool stands(float hz, bool as_heard);

  lifecycle::Services& s_;
  lifecycle::Lifecycle& life_;
  int step_ = 0;
  bool careful_ = false;
  std::uint64_t seed_ = 0;
  Chance chance_;
  // Of each pitch of a careful round, by its divisor: how often it was
  // presented, and heard.
  struct Tally {
    int presented = 0;
    int heard = 0;
  };
  std::map<std::uint16_t, Tally> tally_;
};

}  // namespace session
