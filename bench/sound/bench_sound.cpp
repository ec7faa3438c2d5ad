// The sound path's costs, the program against a minimal native client of
// the sound server (tone_client, built beside it), both in the one private
// PulseAudio server that this runs under (tests/audio/private_pulse.sh).
// Each round measures, in this order: the server with no client at all;
// the program in a pseudo-terminal, waiting at its opening screen once its
// stream has paused, then while a listener's Enter keeps its tones
// sounding; the native client while its tone sounds. It prints the median
// of the rounds (and their range) and the ratios. CPU is each thread's time
// on a core from /proc/PID/task/TID/schedstat; a wake-up is a voluntary or
// involuntary context switch; peak memory is VmHWM. Five rounds by default,
// as the machine's other work makes single rounds vary by a third. Prints
// figures and, beside each target, whether the medians meet it; asserts
// nothing.
//
// Usage: bench_sound [rounds, default 5] [seconds per measurement, default 8]
//                    [RATE CHANNELS: play on a new null sink of that format]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "listener.h"
#include "proc_figures.h"

namespace {

using bench::Clock;
using Samples = std::map<std::string, std::vector<double>>;

constexpr double kIdleStop = 5.0;  // the program's quiet before its stream pauses
constexpr double kSettle = 0.5;    // after a tone starts, before its measurement

struct Setting {
  int rounds = 5;
  double seconds = 8;
  pid_t server = -1;
};

double ms_since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The streams that the server plays now: the paused (corked) ones not.
int sink_inputs() {
  FILE* list = ::popen("pactl list sink-inputs 2>/dev/null | grep 'Corked: no'", "r");
  if (list == nullptr) return -1;
  int lines = 0;
  for (int c = std::fgetc(list); c != EOF; c = std::fgetc(list)) lines += c == '\n' ? 1 : 0;
  ::pclose(list);
  return lines;
}

void server_alone(const Setting& s, Samples& out) {
  bench::Span server(s.server);
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  server.close();
  out["idle server"].push_back(server.cpu_percent());
}

// The program at its opening screen, its stream paused (it opens at the
// start and pauses after a quiet time).
bool at_opening_screen(const Setting& s, bench::PtyProgram& p, Samples& out) {
  const auto shown = bench::opening_screen(p);
  if (shown == Clock::time_point{}) return false;
  out["program first frame"].push_back(ms_since(p.started, shown));
  for (int i = 0; i < kIdleStop * 10 + 10 && sink_inputs() != 0; ++i) bench::drain(p.fd, 0.1);
  if (sink_inputs() != 0) std::printf("  (the program's stream did not pause at the screen)\n");
  bench::drain(p.fd, kSettle);
  bench::Span server(s.server), program(p.pid);
  bench::drain(p.fd, s.seconds);
  server.close();
  program.close();
  out["screen server"].push_back(server.cpu_percent());
  out["screen program"].push_back(program.cpu_percent());
  return true;
}

bool while_tones_sound(const Setting& s, bench::PtyProgram& p, Samples& out) {
  if (!bench::start_tones(p)) return false;
  bench::drain(p.fd, kSettle);
  if (sink_inputs() != 1) std::printf("  (no stream of the program's while its tones sound)\n");
  bench::Span server(s.server), program(p.pid);
  bench::answer_tones(p, s.seconds);
  server.close();
  program.close();
  // The run's peak so far: its opening screen, its name and its tones.
  const double peak = bench::peak_mb(p.pid);
  if (peak == 0 || !bench::running(p.pid)) return false;
  out["program peak"].push_back(peak);
  out["program cpu"].push_back(program.cpu_percent());
  out["program server"].push_back(server.cpu_percent());
  out["program wakes"].push_back(program.wakes_per_second());
  out["program main wakes"].push_back(program.main_wakes_per_second());
  out["program main cpu"].push_back(program.main_cpu_percent());
  out["program others cpu"].push_back(program.cpu_percent() - program.main_cpu_percent());
  return true;
}

// The sentence that the program wrote at its end, if any.
std::string last_words(const bench::PtyProgram& p) {
  const std::string name = std::string(QVK_PROGRAM).substr(std::string(QVK_PROGRAM).rfind('/') + 1);
  const auto at = p.seen.rfind(name + ": ");
  if (at == std::string::npos) return "(no message)";
  return p.seen.substr(at, p.seen.find_first_of("\r\n", at) - at);
}

bool program_round(const Setting& s, Samples& out) {
  bench::PtyProgram p = bench::start_in_pty(QVK_PROGRAM, 25, 80);
  if (p.pid < 0) return false;
  const bool ok = at_opening_screen(s, p, out) && while_tones_sound(s, p, out);
  bench::stop(p);
  if (!ok)
    std::printf("  the program ended before its tones had sounded: %s\n", last_words(p).c_str());
  return ok;
}

// Starts the client for `seconds`, its standard output on a pipe.
pid_t start_client(double seconds, int& from_client) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    const std::string length = std::to_string(seconds);
    ::execl(QVK_TONE_CLIENT, QVK_TONE_CLIENT, length.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(fds[1]);
  from_client = fds[0];
  return pid;
}

bool client_round(const Setting& s, Samples& out, std::string& announced) {
  int fd = -1;
  const auto started = Clock::now();
  const pid_t pid = start_client(s.seconds + kSettle + 1.0, fd);
  if (pid < 0) return false;
  std::string seen;
  const auto first = bench::wait_for(fd, "\n", seen);
  if (first != Clock::time_point{}) {
    announced = seen.substr(0, seen.find('\n'));
    out["client first frame"].push_back(ms_since(started, first));
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    bench::Span server(s.server), client(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    server.close();
    client.close();
    out["client cpu"].push_back(client.cpu_percent());
    out["client server"].push_back(server.cpu_percent());
    out["client wakes"].push_back(client.wakes_per_second());
    out["client others cpu"].push_back(client.cpu_percent() - client.main_cpu_percent());
    out["client peak"].push_back(bench::peak_mb(pid));
  } else {
    ::kill(pid, SIGTERM);
    std::printf("  the native client did not play\n");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fd);
  return first != Clock::time_point{};
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (lowest..highest)" of one figure, or blank.
std::string cell(const Samples& s, const std::string& key, const char* format) {
  const auto it = s.find(key);
  if (it == s.end() || it->second.empty()) return "";
  const auto [low, high] = std::minmax_element(it->second.begin(), it->second.end());
  char text[80];
  std::snprintf(text, sizeof text, format, median(it->second), *low, *high);
  return text;
}

// A row's target: a ceiling on the ratio to the reference or on the
// program's own figure, and the verdict on the medians against it.
struct Target {
  const char* text = "";
  double limit = 0;  // 0: no ceiling, the text alone (or nothing)
  bool on_ratio = true;
};

std::string verdict(const Target& t, double figure, std::optional<double> ratio) {
  if (t.limit == 0 || (t.on_ratio && !ratio)) return t.text;
  const bool met = (t.on_ratio ? *ratio : figure) <= t.limit;
  return std::string(t.text) + (met ? "  met" : "  MISSED");
}

// One line: the program's figure, the reference's, their ratio and the target.
void row(const Samples& s, const char* label, const std::string& a, const std::string& b,
         const char* format, const Target& target = {}) {
  std::string shown;
  std::optional<double> ratio;
  if (!b.empty() && s.count(a) != 0 && s.count(b) != 0 && median(s.at(b)) > 0) {
    ratio = median(s.at(a)) / median(s.at(b));
    char text[16];
    std::snprintf(text, sizeof text, "%.2fx", *ratio);
    shown = text;
  }
  const double figure = s.count(a) != 0 ? median(s.at(a)) : 0;
  std::printf("%-46s %-24s %-24s %-7s %s\n", label, cell(s, a, format).c_str(),
              b.empty() ? "" : cell(s, b, format).c_str(), shown.c_str(),
              verdict(target, figure, ratio).c_str());
}

void print(const Setting& s, const Samples& out, const std::string& announced) {
  std::printf("\nmedians of %d rounds of %.1f s (lowest..highest); %s\n", s.rounds, s.seconds,
              announced.c_str());
  std::printf("%-46s %-24s %-24s %-7s %s\n", "", "program", "native client", "ratio", "target");
  const char* percent = "%.3f %% (%.3f..%.3f)";
  const char* rate = "%.0f/s (%.0f..%.0f)";
  row(out, "CPU of all threads while a tone sounds", "program cpu", "client cpu", percent,
      {"<= 1.0x", 1.0});
  row(out, "server CPU while it plays", "program server", "client server", percent,
      {"<= 0.6x", 0.6});
  row(out, "wake-ups of all threads while a tone sounds", "program wakes", "client wakes", rate);
  row(out, "  of which the sound library's thread", "program others cpu", "client others cpu",
      percent);
  row(out, "  and the program's own thread", "program main cpu", "", percent);
  row(out, "program thread's wake-ups while a tone sounds", "program main wakes", "", rate,
      {"<= 10/s", 10, false});
  row(out, "start to first frame (client: first request)", "program first frame",
      "client first frame", "%.1f ms (%.1f..%.1f)", {"<= 15 ms", 15, false});
  // VmHWM is in kB; the figures are in units of 1024 kB.
  row(out, "peak memory over a run (VmHWM)", "program peak", "client peak", "%.2f MiB (%.2f..%.2f)",
      {"<= 8 MiB", 8, false});
  std::printf("%-46s %-24s %-24s %-7s %s\n", "", "stream paused at a screen", "no client", "ratio",
              "");
  // A paused stream keeps a sink that never suspends running (a plain null
  // sink); the ceiling says what "no cost at a screen" would be, within noise.
  row(out, "server CPU", "screen server", "idle server", percent, {"<= 2x", 2.0});
  row(out, "program's CPU at that screen", "screen program", "", percent);
}

// A null sink of the given rate and channel count, at the module's other
// defaults, becomes the default.
bool use_null_sink(const std::string& rate, const std::string& channels) {
  const std::string load = "pactl load-module module-null-sink sink_name=bench rate=" + rate +
                           " channels=" + channels + " >/dev/null";
  if (std::system(load.c_str()) == 0 && std::system("pactl set-default-sink bench") == 0) {
    return true;
  }
  std::fputs("bench_sound: the null sink could not be made\n", stderr);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Setting s;
  if (argc > 1) s.rounds = std::max(1, std::atoi(argv[1]));
  if (argc > 2) s.seconds = std::max(1.0, std::atof(argv[2]));
  if (argc > 4 && !use_null_sink(argv[3], argv[4])) return 1;
  const char* dir = std::getenv("QVK_PULSE_DIR");
  if (dir != nullptr) s.server = bench::find_process(std::string(dir) + "/server.pa");
  // Under private_pipewire.sh: the server measured is pipewire-pulse, the
  // part that serves the client library (the graph runs in pipewire).
  if (const char* pid = std::getenv("QVK_SERVER_PID"); s.server < 0 && pid != nullptr) {
    s.server = static_cast<pid_t>(std::atoi(pid));
  }
  if (s.server <= 0) {
    std::fputs("bench_sound: run it under tests/audio/private_pulse.sh or private_pipewire.sh\n",
               stderr);
    return 1;
  }
  std::printf("sound path: %s against a minimal native client, in one private server\n",
              QVK_PROGRAM);
  Samples out;
  std::string announced;
  for (int round = 1; round <= s.rounds; ++round) {
    std::printf("round %d of %d\n", round, s.rounds);
    std::fflush(stdout);
    server_alone(s, out);
    program_round(s, out);
    client_round(s, out, announced);
  }
  print(s, out, announced);
  return 0;
}
