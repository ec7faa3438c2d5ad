/*
 * Turns the text of /proc into figures, summed over a process's threads. Span takes one sum when
 * constructed and another in close, and its rates are the differences over the wall time between
 * them, so close must come before they are read.
 */
#include "proc_figures.h"

#include <filesystem>
#include <fstream>

namespace bench {

TaskFigures task_figures(pid_t pid, pid_t tid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  TaskFigures f;
  std::ifstream sched(task + "/schedstat");
  long long ns = 0;
  if (sched >> ns) f.cpu_seconds = static_cast<double>(ns) / 1e9;
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto colon = line.find(':');
    // Matches both the voluntary and the nonvoluntary line; 120 and 5 add up to 125.
    if (colon == std::string::npos || line.find("ctxt_switches") == std::string::npos) continue;
    f.switches += std::stol(line.substr(colon + 1));
  }
  return f;
}

ProcessFigures process_figures(pid_t pid) {
  ProcessFigures f;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // Lists only threads alive now; one that has ended no longer adds to the sum.
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    const auto tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    const TaskFigures t = task_figures(pid, tid);
    f.all.cpu_seconds += t.cpu_seconds;
    f.all.switches += t.switches;
    // On Linux the main thread's id equals the process id.
    if (tid == pid) f.main = t;
  }
  return f;
}

bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The name in parentheses may itself hold ')' or spaces, so the last ')' is sought; the state
  // letter stands two places on. Z is a process that has ended but is not yet reaped.
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

double peak_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

pid_t find_process(const std::string& part) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Arguments are separated by zero bytes here, so a `part` with a space between two arguments
    // does not match.
    std::ifstream in(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find(part) != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

void Span::close() {
  // Figures first, then the clock, as in the constructor, so the cost of reading falls alike at
  // both ends.
  end_ = process_figures(pid_);
  wall_ = std::chrono::duration<double>(Clock::now() - at_).count();
}

}  // namespace bench
