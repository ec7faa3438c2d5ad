#pragma once
// Signals as bytes in a pipe: the handler only writes the signal's number,
// and the program's thread reads and acts on it when it next waits. A
// pipe that cannot be made is a HostError.

#include <csignal>
#include <vector>

namespace host {

class SignalPipe {
 public:
  // Catches `signals`; only one SignalPipe may exist at a time.
  explicit SignalPipe(std::vector<int> signals);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal has arrived.
  int fd() const { return read_fd_; }
  // The signals that arrived since the last call, in order.
  std::vector<int> take();
  // Gives `signo` its default action again and lets it through; catch_again
  // catches it again.
  static void set_default(int signo);
  void catch_again(int signo);
  // Every caught signal back to the action it had before.
  void restore();
  // Blocks every signal but the faults, so that from here to the process's
  // end none of them acts: the end is the one already decided.
  static void hold_all();

 private:
  std::vector<int> signals_;
  std::vector<struct sigaction> previous_;
  int read_fd_ = -1;
  bool restored_ = false;
};

}  // namespace host
