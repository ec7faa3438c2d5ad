#pragma once
// The program as a host runs it: start-up, the test session and its ends on
// one machine; run returns the exit code.

#include <cstdint>
#include <utility>

#include "lifecycle/lifecycle.h"
#include "lifecycle/services.h"
#include "machine/machine.h"
#include "session/test_session.h"

namespace app {

// The whole program on one machine: its services, its ends and the test.
class Program {
 public:
  explicit Program(machine::Machine& machine)
      : services_(machine), life_(services_), session_(services_, life_) {}

  // Runs from start-up to the end; returns the exit code. A HostStop or a
  // HostFailure from the host runs the ending steps and is passed on to the
  // caller.
  int run();

  // Runs the careful procedure, its random choices drawn from `seed`.
  void use_careful(std::uint64_t seed) { session_.use_careful(seed); }

  // Told of each result after its line is shown (see lifecycle::ResultObserver).
  void set_result_observer(lifecycle::ResultObserver observer) {
    services_.result_observer = std::move(observer);
  }

  session::TestSession& session() { return session_; }
  lifecycle::Services& services() { return services_; }

 private:
  lifecycle::Services services_;
  lifecycle::Lifecycle life_;
  session::TestSession session_;
};

// Which procedure the test runs: the described one, or the careful one
// with the seed of its random choices.
struct Procedure {
  bool careful = false;
  std::uint64_t seed = 0;
};

inline int run_program(machine::Machine& machine, lifecycle::ResultObserver observer = {},
                       Procedure procedure = {}) {
  Program program(machine);
  program.set_result_observer(std::move(observer));
  if (procedure.careful) program.use_careful(procedure.seed);
  return program.run();
}

}  // namespace app
