#pragma once
// The services the test procedure calls, built once for the whole run.

#include "console/console.h"
#include "core/break_flag.h"
#include "machine/machine.h"
#include "response_clock/response_clock.h"
#include "sound/tone_generator.h"

namespace lifecycle {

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
};

}  // namespace lifecycle
