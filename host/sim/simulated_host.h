#pragma once
// A host in virtual time for tests: the clock jumps to the next event when
// the machine idles, and scripted actions (keys, Ctrl-Breaks, looks at the
// screen) run at their cycle times.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "machine/machine.h"

namespace host {

// Thrown when virtual time passes the limit: the program waits for input
// that the script never gives.
struct SimulationLimit {
  machine::Cycles at;
};

class SimulatedHost : public machine::Host {
 public:
  using Action = std::function<void(machine::Machine&)>;

  explicit SimulatedHost(machine::Cycles limit = 600 * machine::kCyclesPerSecond) : limit_(limit) {}

  void attach(machine::Machine& m) { machine_ = &m; }
  // Runs `action` when virtual time reaches `at`.
  void at(machine::Cycles at, Action action) { script_.emplace(at, std::move(action)); }
  void key_at(machine::Cycles at, std::uint16_t word);
  void break_at(machine::Cycles at);
  // Runs `watcher` each time the machine waits, before time moves on; a
  // scripted listener uses it to react to what the machine has done.
  void on_wait(Action watcher) { watcher_ = std::move(watcher); }

  machine::Cycles now() override { return now_; }
  void wait_until(machine::Cycles due) override;

 private:
  machine::Machine* machine_ = nullptr;
  std::multimap<machine::Cycles, Action> script_;
  Action watcher_;
  machine::Cycles now_ = 0;
  machine::Cycles limit_;
};

// The machine time that `s` seconds make, in cycles, rounded down.
inline constexpr machine::Cycles cycles_for_seconds(double s) {
  return static_cast<machine::Cycles>(s * static_cast<double>(machine::kCyclesPerSecond));
}

}  // namespace host
