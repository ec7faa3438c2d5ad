// Runs the program in a pseudo-terminal of 80 x 25 and prints: the time
// from start to the first frame, the bytes of the opening screen, and the
// CPU share and wake-ups of the process while it waits at the opening
// screen (where its sound stream is paused) and while a scripted listener
// keeps its tones sounding. Prints figures; asserts nothing. bench_sound
// sets these against a native client of the sound server.
//
// Usage: bench_terminal [seconds per measurement, default 10]

#include <cstdio>
#include <cstdlib>

#include "listener.h"
#include "proc_figures.h"

namespace {

template <typename Wait>
void measure(const char* what, pid_t pid, Wait wait) {
  bench::Span span(pid);
  wait();
  span.close();
  std::printf("%-30s %6.3f %% of a core (program thread %.3f %%, %4.0f wake-ups/s) over %.1f s\n",
              what, span.cpu_percent(), span.main_cpu_percent(), span.main_wakes_per_second(),
              span.seconds());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  bench::PtyProgram p = bench::start_in_pty(QVK_PROGRAM, 25, 80);
  if (p.pid < 0) return std::perror("forkpty"), 1;
  const auto first_frame = bench::opening_screen(p);
  if (first_frame == bench::Clock::time_point{}) {
    return std::fputs("no opening screen\n", stderr), 1;
  }
  p.seen += bench::drain(p.fd, 1.0);
  std::printf("terminal back end, %s in a pseudo-terminal of 80 x 25 (TERM=tmux-256color)\n",
              QVK_PROGRAM);
  std::printf("%-30s %6.1f ms\n", "start to first frame",
              std::chrono::duration<double, std::milli>(first_frame - p.started).count());
  std::printf("%-30s %6zu bytes\n", "opening screen", p.seen.size());
  measure("at the opening screen", p.pid, [&] { bench::drain(p.fd, seconds); });
  if (!bench::start_tones(p)) return std::fputs("no name prompt\n", stderr), 1;
  bench::drain(p.fd, 0.5);
  measure("while tones sound", p.pid, [&] { bench::answer_tones(p, seconds); });
  std::printf("(wake-ups: the program thread's voluntary and involuntary context switches)\n");
  bench::stop(p);
  return 0;
}
