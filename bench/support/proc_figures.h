#pragma once
// What the kernel counts for a process and its threads, read from /proc:
// the time each thread has run (to the nanosecond, from schedstat), its
// context switches, and the peak of a process's memory.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace bench {

struct TaskFigures {
  double cpu_seconds = 0;  // time on a core
  long switches = 0;       // voluntary and involuntary context switches: its wake-ups
};

struct ProcessFigures {
  TaskFigures all;   // every thread of the process
  TaskFigures main;  // the thread that runs main()
};

TaskFigures task_figures(pid_t pid, pid_t tid);
ProcessFigures process_figures(pid_t pid);
// Whether the process runs still (it has not ended).
bool running(pid_t pid);
// The peak of the process's resident memory so far (VmHWM), in MB.
double peak_mb(pid_t pid);
// The process whose command line holds `part`, or -1.
pid_t find_process(const std::string& part);

// The figures of one process over a span of wall time.
class Span {
 public:
  explicit Span(pid_t pid) : pid_(pid), start_(process_figures(pid)), at_(Clock::now()) {}
  // Closes the span: the shares and rates from its start to now.
  void close();
  double seconds() const { return wall_; }
  double cpu_percent() const {
    return 100.0 * (end_.all.cpu_seconds - start_.all.cpu_seconds) / wall_;
  }
  double wakes_per_second() const {
    return static_cast<double>(end_.all.switches - start_.all.switches) / wall_;
  }
  double main_wakes_per_second() const {
    return static_cast<double>(end_.main.switches - start_.main.switches) / wall_;
  }
  double main_cpu_percent() const {
    return 100.0 * (end_.main.cpu_seconds - start_.main.cpu_seconds) / wall_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  pid_t pid_;
  ProcessFigures start_;
  ProcessFigures end_;
  Clock::time_point at_;
  double wall_ = 1;
};

}  // namespace bench
