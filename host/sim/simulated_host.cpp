/*
 * Moves a virtual clock only when the machine waits, to the next scripted action or the requested
 * time, whichever comes first.
 */
#include "host/sim/simulated_host.h"

#include <algorithm>

namespace host {

void SimulatedHost::key_at(machine::Cycles at, std::uint16_t word) {
  this->at(at, [word](machine::Machine& m) { m.key_arrived(word); });
}

void SimulatedHost::break_at(machine::Cycles at) {
  this->at(at, [](machine::Machine& m) { m.ctrl_break(); });
}

void SimulatedHost::wait_until(machine::Cycles due) {
  if (watcher_) watcher_(*machine_);
  // With due 250 and an action at 100, the wait returns early, at 100.
  if (!script_.empty() && script_.begin()->first <= due) {
    now_ = std::max(now_, script_.begin()->first);
    while (!script_.empty() && script_.begin()->first <= now_) {
      const Action action = script_.begin()->second;
      // Erased before it runs, so an action can safely script more, even for this same moment.
      script_.erase(script_.begin());
      action(*machine_);
    }
  } else {
    now_ = std::max(now_, due);
  }
  if (now_ > limit_) throw SimulationLimit{now_};
}

}  // namespace host
