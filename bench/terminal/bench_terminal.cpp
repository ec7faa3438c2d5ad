// Runs the program in a pseudo-terminal of 80 x 25 and prints: the time
// from start to the first frame, the bytes of the opening screen, and the
// CPU share and wake-ups of the process while it waits at the opening
// screen (before and after the sound card's stream stops for quiet) and
// while tones sound. Prints figures; asserts nothing.
//
// Usage: bench_terminal [seconds per measurement, default 10]

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  double cpu_seconds = 0;   // all the process's threads (the sound card's too)
  double main_seconds = 0;  // the program's own thread
  long wakes = 0;           // the program thread's voluntary context switches
};

double schedstat_seconds(const std::string& path) {
  std::ifstream sched(path);
  long long ns = 0;
  sched >> ns;
  return static_cast<double>(ns) / 1e9;
}

Usage usage_of(pid_t pid) {
  Usage u;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
    u.cpu_seconds += schedstat_seconds(task.path().string() + "/schedstat");
  }
  u.main_seconds = schedstat_seconds(proc + "/schedstat");
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakes = std::stol(line.substr(24));
  }
  return u;
}

// Reads what the program writes for up to `seconds`; stops early once
// `until` has been seen (when given) and the output has been quiet a while.
std::string drain(int fd, double seconds, const std::string& until = {}) {
  std::string out;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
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

// The first moment at which `text` has arrived.
Clock::time_point wait_for(int fd, const std::string& text, std::string& seen) {
  while (seen.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return Clock::time_point{};
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return Clock::time_point{};
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return Clock::now();
}

void measure(const char* what, int fd, pid_t pid, double seconds, bool press_enter) {
  const Usage before = usage_of(pid);
  const auto start = Clock::now();
  for (double t = 0; t < seconds; t += 1.0) {
    if (press_enter && ::write(fd, "\r", 1) != 1) break;
    drain(fd, 1.0);
  }
  const Usage after = usage_of(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-34s %6.3f %% of a core (program thread %.3f %%, %4.0f wake-ups/s) over %.1f s\n",
              what, 100.0 * (after.cpu_seconds - before.cpu_seconds) / wall,
              100.0 * (after.main_seconds - before.main_seconds) / wall,
              static_cast<double>(after.wakes - before.wakes) / wall, wall);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int fd = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&fd, nullptr, nullptr, &size);
  if (pid < 0) return std::perror("forkpty"), 1;
  if (pid == 0) {
    ::setenv("TERM", "tmux-256color", 1);
    ::execl(QVK_PROGRAM, QVK_PROGRAM, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::string seen;
  const auto first_frame = wait_for(fd, "To Run Program", seen);
  if (first_frame == Clock::time_point{}) return std::fputs("no opening screen\n", stderr), 1;
  seen += drain(fd, 1.0, "");
  std::printf("terminal back end, %s in a pseudo-terminal of 80 x 25 (TERM=tmux-256color)\n",
              QVK_PROGRAM);
  std::printf("%-34s %6.1f ms\n", "start to first frame",
              std::chrono::duration<double, std::milli>(first_frame - start).count());
  std::printf("%-34s %6zu bytes\n", "opening screen", seen.size());
  // The sound card's stream runs for its first 5 s of quiet, then stops.
  measure("opening screen, stream running", fd, pid, 3.0, false);
  drain(fd, 1.5);
  measure("waiting at the opening screen", fd, pid, seconds, false);
  ::write(fd, "\r", 1);
  drain(fd, 1.0);
  measure("while tones sound", fd, pid, seconds, true);
  ::kill(pid, SIGTERM);
  drain(fd, 0.5);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return 0;
}
