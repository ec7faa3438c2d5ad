#pragma once
// A program run in a pseudo-terminal of the benchmark's own, as a listener
// at a terminal would run it: its output read as it comes, keys written in.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

struct PtyProgram {
  pid_t pid = -1;
  int fd = -1;                // the terminal's master side
  Clock::time_point started;  // just before the fork
  std::string seen;           // what it has written, where kept
};

// Starts `path` in a terminal of `rows` x `cols` (TERM=tmux-256color).
PtyProgram start_in_pty(const char* path, int rows, int cols);
// Reads what the program writes for up to `seconds`; stops early once
// `until` has been seen (when given) and the output has been quiet a while.
std::string drain(int fd, double seconds, const std::string& until = {});
// The first moment at which `text` has arrived, reading into `seen`; the
// zero time point if it has not within `timeout` seconds of quiet.
Clock::time_point wait_for(int fd, const std::string& text, std::string& seen,
                           double timeout = 5.0);
// Writes keys; false if the terminal is gone.
bool type(const PtyProgram& program, const std::string& keys);
// Ends it with SIGTERM and waits for it, keeping what it wrote last.
void stop(PtyProgram& program);

}  // namespace bench
