#pragma once
// The services the test procedure calls, built once for the whole run.

#include <functional>
#include <string_view>

#include "console/console.h"
#include "core/break_flag.h"
#include "core/text.h"
#include "machine/machine.h"
#include "response_clock/response_clock.h"
#include "sound/tone_generator.h"

namespace lifecycle {

// Told of each result once its line is on the screen: the first name as it
// was typed and the limit as the line shows it, without its padding. It
// runs on the program's thread and must not throw.
using ResultObserver = std::function<void(const core::Text& first_name, std::string_view limit)>;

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
