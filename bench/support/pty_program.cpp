/*
 * Runs a child on a pseudo-terminal and talks to it through the master descriptor, which
 * start_in_pty fills in and the other functions use until stop closes it.
 */
#include "pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace bench {

PtyProgram start_in_pty(const char* path, int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  PtyProgram p;
  p.started = Clock::now();
  p.pid = ::forkpty(&p.fd, nullptr, nullptr, &size);
  if (p.pid == 0) {
    ::setenv("TERM", "tmux-256color", 1);
    ::execl(path, path, static_cast<char*>(nullptr));
    // Reached only if execl fails; _Exit skips the exit handlers copied from the parent.
    std::_Exit(127);
  }
  return p;
}

std::string drain(int fd, double seconds, const std::string& until) {
  std::string out;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // `until` is looked for only after 20 ms of quiet, so the rest of a burst is read too.
    if (::poll(&p, 1, 20) <= 0) {
      if (!until.empty() && out.find(until) != std::string::npos) return out;
      continue;
    }
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Clock::time_point wait_for(int fd, const std::string& text, std::string& seen, double timeout) {
  // Searching all of `seen` finds text split between two reads, and returns at once if it is
  // already there. The timeout starts afresh after each read.
  while (seen.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout * 1000)) <= 0) return Clock::time_point{};
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return Clock::time_point{};
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return Clock::now();
}

bool type(const PtyProgram& program, const std::string& keys) {
  return ::write(program.fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

void stop(PtyProgram& program) {
  ::kill(program.pid, SIGTERM);
  // Read before the close, while the last output can still be fetched.
  program.seen += drain(program.fd, 0.3);
  int status = 0;
  ::waitpid(program.pid, &status, 0);
  ::close(program.fd);
  program.fd = -1;
}

}  // namespace bench
