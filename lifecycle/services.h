#pragma once
// The services the test procedure calls, built once for the whole run.

#include <cstdint>
#include <functional>
#include <string>

#include "console/console.h"
#include "core/break_flag.h"
#include "core/text.h"
#include "machine/machine.h"
#include "response_clock/response_clock.h"
#include "sound/tone_generator.h"

namespace lifecycle {

// One result as its line shows it, with what was played and answered.
struct TestResult {
  core::Text first_name;          // as it was typed
  std::string limit;              // as the line shows it, without its padding
  int false_presses = 0;          // keys for silent intervals and for tones that could not sound
  int silent_intervals = 0;       // the careful procedure's silent intervals presented
  int ceiling_hz = 0;             // the highest pitch the output can sound; 0: not known
  bool ended_at_ceiling = false;  // the search ended at a tone the output could not sound
  bool careful = false;           // the careful procedure, not the described one
  std::uint64_t seed = 0;         // the careful procedure's random choices
  bool output_changed = false;    // the sound output changed during the test
};

// Told of each result once its line and notes are on the screen. It runs
// on the program's thread and must not throw.
using ResultObserver = std::function<void(const TestResult& result)>;

struct Services {
  explicit Services(machine::Machine& m)
      : machine(m), tones(m, break_pending), console(m, tones, break_pending), clock(m) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  machine::Machine& machine;
  core::BreakFlag break_pending;
  sound::ToneGenerator tones;
  console::Console console;
  response_clock::ResponseClock clock;
  ResultObserver result_observer;  // none by default
};

}  // namespace lifecycle
