#pragma once
// How machine time follows the clock on a real-time host.
//
// A sounding tone runs the timer 582.6 times a second, and waking for each
// of those events costs far more than the machine's work on it. So machine
// time may run up to kAhead ahead of the clock, and the host wakes at most
// once every kWakeInterval: each event that falls due before the clock plus
// kAhead is granted at once and taken at its own cycle time, so the
// speaker's timeline stays exact and reaches the sound card early.
//
// What the bound costs: a key is taken at the machine time of its arrival,
// which may stand up to kAhead past the clock, so an answer can count up to
// 32 ms later than it was typed. A response window lasts about 4.5 s; a
// listener cannot notice 32 ms in it. A host whose clock stands at what the
// listener hears while nothing sounds (the page's) turns the lead off then,
// so that a window never closes before its end has been heard.

#include <algorithm>
#include <chrono>

#include "machine/cycles.h"

namespace host {

// ClockType: a clock with now(), the steady clock on a terminal, the page's
// clock (the audio clock once sound has started) in a web page.
template <typename ClockType>
class BasicPacer {
 public:
  using Clock = ClockType;

  static constexpr std::chrono::milliseconds kAhead{32};
  // At most 33 wake-ups a second; less than kAhead, so that machine time
  // never falls behind the clock between two wakes.
  static constexpr std::chrono::milliseconds kWakeInterval{30};

  explicit BasicPacer(typename Clock::time_point epoch) : epoch_(epoch), last_wake_(epoch) {}

  typename Clock::time_point epoch() const { return epoch_; }
  // The clock's machine time, or the time already granted ahead of it.
  machine::Cycles now() const { return std::max(clock_now(), granted_); }
  typename Clock::time_point time_of(machine::Cycles cycles) const {
    return epoch_ + std::chrono::duration_cast<typename Clock::duration>(machine::time_for(cycles));
  }
  // Whether machine time may run kAhead ahead of the clock (it may, until
  // the host says otherwise), or only up to it.
  void lead(bool on) { ahead_ = on ? kAhead : std::chrono::milliseconds{0}; }
  // Grants `due` when it lies within the lead of the clock: machine time may
  // then stand at it. False when the host must sleep first.
  bool grant(machine::Cycles due) {
    if (time_of(due) > Clock::now() + ahead_) return false;
    granted_ = std::max(granted_, due);
    return true;
  }
  // When to wake so that `due` can be granted, no sooner than a wake
  // interval after the last wake.
  typename Clock::time_point wake_for(machine::Cycles due) const {
    return std::max(time_of(due) - ahead_, last_wake_ + kWakeInterval);
  }
  void woke() { last_wake_ = Clock::now(); }

 private:
  machine::Cycles clock_now() const { return machine::cycles_in(Clock::now() - epoch_); }

  typename Clock::time_point epoch_;
  typename Clock::time_point last_wake_;
  machine::Cycles granted_ = 0;
  std::chrono::milliseconds ahead_ = kAhead;
};

using Pacer = BasicPacer<std::chrono::steady_clock>;

}  // namespace host
