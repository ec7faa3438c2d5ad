#pragma once
// The response clock: the machine's time of day, set from a text and read
// back as an 8-character "hh:mm:ss" text rounded to the nearest second.

#include "core/text.h"
#include "machine/machine.h"

namespace response_clock {

class ResponseClock {
 public:
  explicit ResponseClock(machine::Machine& machine) : machine_(machine) {}

  // Hours, minutes and seconds of one or two digits, separated by ':' or
  // '.'; missing fields at the end are 0. Error 5 for a text it cannot use.
  void set_time_text(const core::Text& text);
  core::Text time_text();
  // The time of day in hundredths of a second since midnight, unrounded:
  // for waits shorter than the window, which advance by clock ticks.
  int hundredths();

 private:
  machine::Machine& machine_;
};

}  // namespace response_clock
