#pragma once
// The machine's host on a real terminal: machine time follows the monotonic
// clock, the screen is drawn into the terminal, typed keys become key words.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "machine/machine.h"

namespace host {

class TerminalHost : public machine::Host {
 public:
  // Takes the terminal on stdin/stdout into raw mode.
  TerminalHost();
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void attach(machine::Machine& m) { machine_ = &m; }
  machine::Cycles now() override;
  void wait_until(machine::Cycles due) override;
  // Draws what changed and puts the terminal back as it was.
  void finish();

 private:
  void draw();
  void read_keys();

  machine::Machine* machine_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  termios saved_{};
  bool restored_ = false;
  std::uint64_t drawn_generation_ = ~0ull;
};

}  // namespace host
