#pragma once
// The machine's host on a real terminal: machine time follows the monotonic
// clock, the screen is drawn into the terminal, typed keys become key words,
// and signals become Ctrl-Break, a forced end, a stop or a repaint.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/pacing/pacer.h"
#include "host/terminal/host_error.h"
#include "host/terminal/input/input_modes.h"
#include "host/terminal/input/key_decoder.h"
#include "host/terminal/input/key_queue.h"
#include "host/terminal/output/renderer.h"
#include "host/terminal/signals/signal_pipe.h"
#include "machine/machine.h"

namespace host {

class TerminalHost : public machine::Host {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the terminal type from TERM and starts catching signals: every
  // signal whose default action ends the process ends it only after the
  // terminal is put back. The terminal itself is untouched until take_over.
  // Throws HostError.
  explicit TerminalHost(int in_fd = 0, int out_fd = 1);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void attach(machine::Machine& m) { machine_ = &m; }
  // The modes saved when the program started are the ones to put back, and
  // what was typed before then are the first keys.
  void adopt(InputModes& modes);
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
  void set_idle_observer(std::function<void()> observer) { idle_observer_ = std::move(observer); }
  // Called on the program's thread each time keys or a break have been
  // handed to the machine.
  void set_input_observer(std::function<void()> observer) { input_observer_ = std::move(observer); }
  // Called on the program's thread at a Ctrl-Break, before the machine
  // takes it: the sound goes silent at once, as the break service has it.
  void set_break_observer(std::function<void()> observer) { break_observer_ = std::move(observer); }

  // Readable when a signal has arrived.
  int signal_fd() const { return signals_.fd(); }
  // For a wait before take_over: takes the signals that arrived and returns
  // the first that ends the program (SIGINT too, since no program runs yet
  // to take it as Ctrl-Break), or 0.
  int take_ending_signal();

  // From here no signal acts any more, until a host catches them again
  // (the handlers stay till the process's end): before a host exists, and
  // at the end, when the end is the one already decided.
  static void hold_signals();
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
  void queue(const std::vector<std::uint16_t>& words);
  bool hand_keys();
  void stop();
  void sleep_until(Clock::time_point deadline);

  int in_fd_;
  int out_fd_;
  Pacer pacer_;
  Clock::time_point partial_due_;
  Renderer renderer_;
  KeyDecoder decoder_;
  KeyQueue keys_;
  SignalPipe signals_;
  std::string fault_reset_;  // what a fault sends to leave the terminal usable
  machine::Machine* machine_ = nullptr;
  std::function<void()> idle_observer_;
  std::function<void()> input_observer_;
  std::function<void()> break_observer_;
  termios saved_{};
  bool saved_valid_ = false;
  bool taken_ = false;
  bool finished_ = false;
  std::uint64_t drawn_generation_ = 0;
};

}  // namespace host
