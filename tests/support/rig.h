#pragma once
// Test rigs on the simulated host: the services alone, or the whole program.

#include <string>

#include "app/program.h"
#include "host/sim/simulated_host.h"
#include "lifecycle/services.h"
#include "machine/machine.h"

namespace testing_support {

// The bytes of a screen row (1-based), as character codes.
inline std::string row_text(const machine::Machine& m, int row) {
  std::string s;
  const auto& v = m.video();
  for (int c = 0; c < v.width(); ++c) s += static_cast<char>(v.cell(row - 1, c).code);
  return s;
}

inline std::uint8_t attribute_at(const machine::Machine& m, int row, int column) {
  return m.video().cell(row - 1, column - 1).attribute;
}

inline std::string blank_row(int width = 80) {
  return std::string(static_cast<std::size_t>(width), ' ');
}

// The services on an opened screen, as start-up leaves them.
struct ServiceRig {
  explicit ServiceRig(std::uint8_t video_mode = 3) : machine(host, video_mode), services(machine) {
    host.attach(machine);
    services.tones.keep_clock_service();
    services.console.open_screen();
  }
  host::SimulatedHost host;
  machine::Machine machine;
  lifecycle::Services services;
  console::Console& con = services.console;
};

// The whole program with a scripted listener.
struct ProgramRig {
  ProgramRig() : machine(host), program(machine) { host.attach(machine); }
  int run() { return program.run(); }
  session::TestSession& session() { return program.session(); }
  host::SimulatedHost host;
  machine::Machine machine;
  app::Program program;
};

}  // namespace testing_support
