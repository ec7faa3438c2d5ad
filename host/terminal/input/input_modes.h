#pragma once
// The terminal's input modes, taken first thing at start-up so that keys
// typed while the program starts are neither echoed nor turned into other
// keys by the line discipline. What was typed before that moment is kept,
// as the keys sent it.

#include <termios.h>

#include <string>

namespace host {

// The modes in which the program reads keys: byte by byte, unechoed, no
// translation; Ctrl-C, Ctrl-\ and Ctrl-Z are keys, not signals. A line
// break (the Break key of a serial terminal) still raises SIGINT.
termios raw_input_modes(const termios& saved);

class InputModes {
 public:
  // Saves the modes of `fd`, sets the raw ones (the signal keys still
  // signals) and reads what was typed before; a fault from now on puts the
  // saved modes back (fault_restore). Throws HostError when `fd` has no
  // modes to read.
  explicit InputModes(int fd);
  // Puts the saved modes back.
  ~InputModes();
  InputModes(const InputModes&) = delete;
  InputModes& operator=(const InputModes&) = delete;

  const termios& saved() const { return saved_; }
  // The bytes typed before the modes were taken. The line discipline had
  // already turned an Enter's CR into byte 10 where the saved modes say so
  // (ICRNL); such a byte is given back as CR, the Enter key.
  std::string take_early_input();

 private:
  int fd_;
  termios saved_{};
  std::string early_;
};

}  // namespace host
