#pragma once
// The machine's host on a real terminal: machine time follows the monotonic
// clock, the screen is drawn into the terminal, typed keys become key words,
// and signals become Ctrl-Break, a forced end, a stop or a repaint.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "host/pacing/pacer.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/renderer.h"
#include "host/terminal/signal_pipe.h"
#include "machine/machine.h"

namespace host {

// A failure of the host itself (no usable terminal); its message is one
// sentence for standard error.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TerminalHost : public machine::Host {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the terminal type from TERM and starts catching signals; the
  // terminal itself is untouched until take_over. Throws HostError.
  explicit TerminalHost(int in_fd = 0, int out_fd = 1);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void attach(machine::Machine& m) { machine_ = &m; }
  // Raw input, keypad keys, hidden cursor; the screen is drawn at the first wait.
  void take_over();
  // Draws the last frame and puts the terminal back as it was. Idempotent.
  void finish();

  machine::Cycles now() override;
  // Returns at once when `due` lies within the pacer's lead on the clock;
  // else shows the screen and sleeps in poll() until it does, or until
  // input has been handed to the machine.
  void wait_until(machine::Cycles due) override;

  // The moment of machine time 0.
  Clock::time_point epoch() const { return pacer_.epoch(); }
  // The moment of a machine time.
  Clock::time_point time_of(machine::Cycles cycles) const;
  // Called on the program's thread each time the host is about to sleep,
  // and once at finish.
  void set_idle_observer(std::function<void()> observer) { observer_ = std::move(observer); }
  // Called on the program's thread each time keys or a break have been
  // handed to the machine.
  void set_input_observer(std::function<void()> observer) { input_observer_ = std::move(observer); }

  // Readable when a signal has arrived.
  int signal_fd() const { return signals_.fd(); }
  // For a wait before take_over: takes the signals that arrived and returns
  // the first that ends the program (SIGINT too, since no program runs yet
  // to take it as Ctrl-Break), or 0.
  int take_ending_signal();

  // Ends the process as `signo` would have by its default action.
  [[noreturn]] static void exit_as_signal(int signo);

 private:
  void draw();
  void write_all(const std::string& bytes);
  void make_raw();
  void release();
  void update_size();
  bool handle_signals();
  bool read_input();
  bool hand(const std::vector<std::uint16_t>& words);
  void stop();
  void sleep_until(Clock::time_point deadline);

  int in_fd_;
  int out_fd_;
  Pacer pacer_;
  Clock::time_point partial_due_;
  Renderer renderer_;
  KeyDecoder decoder_;
  SignalPipe signals_;
  machine::Machine* machine_ = nullptr;
  std::function<void()> observer_;
  std::function<void()> input_observer_;
  termios saved_{};
  bool saved_valid_ = false;
  bool taken_ = false;
  bool finished_ = false;
  std::uint64_t drawn_generation_ = 0;
};

}  // namespace host
