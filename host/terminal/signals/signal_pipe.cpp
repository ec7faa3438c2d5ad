/*
 * Turns signals into bytes that the program reads at a time of its choosing. The constructor makes
 * the pipe and then installs on_signal, which writes each signal's number; take empties the pipe
 * into a list. The earlier actions stay in previous_ until restore puts them back, once, at the
 * latest in the destructor.
 */
#include "host/terminal/signals/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/terminal/host_error.h"

namespace host {

namespace {

int g_write_fd = -1;

extern "C" void on_signal(int signo) {
  // The write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  // A full pipe drops the byte: signals of that kind are already waiting.
  [[maybe_unused]] const ssize_t n = ::write(g_write_fd, &byte, 1);
  errno = saved;
}

void install(int signo, struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signo, &action, previous);
}

}  // namespace

SignalPipe::SignalPipe(std::vector<int> signals)
    : signals_(std::move(signals)), previous_(signals_.size()) {
  int fds[2];
  // O_NONBLOCK serves both ends: a full pipe cannot hang the handler, and take gets an error
  // instead of waiting once the pipe is empty.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw HostError(std::string("the program cannot watch for signals: ") + std::strerror(errno) +
                    ".");
  }
  read_fd_ = fds[0];
  g_write_fd = fds[1];
  sigset_t caught;
  sigemptyset(&caught);
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    install(signals_[i], &previous_[i]);
    sigaddset(&caught, signals_[i]);
  }
  ::sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

SignalPipe::~SignalPipe() {
  // The actions go back before the pipe closes, so that on_signal does not write to a closed
  // descriptor.
  restore();
  ::close(read_fd_);
  ::close(g_write_fd);
  g_write_fd = -1;
}

std::vector<int> SignalPipe::take() {
  std::vector<int> out;
  unsigned char bytes[64];
  for (;;) {
    const ssize_t n = ::read(read_fd_, bytes, sizeof bytes);
    if (n <= 0) return out;
    out.insert(out.end(), bytes, bytes + n);
  }
}

// Unblocking matters as much as the action: a blocked signal that is raised would stay pending
// instead of acting.
void SignalPipe::set_default(int signo) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalPipe::catch_again(int signo) {
  // Null leaves previous_ alone, so restore still returns to the action from before the
  // constructor.
  install(signo, nullptr);
}

void SignalPipe::hold_all() {
  sigset_t all;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    sigdelset(&all, fault);
  }
  ::sigprocmask(SIG_BLOCK, &all, nullptr);
}

void SignalPipe::restore() {
  if (restored_) return;
  restored_ = true;
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    ::sigaction(signals_[i], &previous_[i], nullptr);
  }
}

}  // namespace host
