// How soon the program's tone falls silent after Ctrl-Break (SIGINT) and
// after SIGTERM, measured on the recording of the sink's monitor in the
// private server that this runs under (tests/audio/private_pulse.sh or
// private_pipewire.sh): the program runs in a pseudo-terminal, a listener
// starts the test, and once the first tone has sounded half a second the
// signal is sent; the time is from the signal to the first millisecond of
// the recording 60 dB below the tone (the end of its ramp), on the steady
// clock that the recording's timing is set against. The median of the
// trials (10 of each by default) and their range; asserts nothing.
//
// Usage: bench_silence [trials, default 10]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "listener.h"
#include "timed_capture.h"

namespace {

constexpr double kPeak = 0.251188643150958;  // the program's -12 dBFS
constexpr double kSilentDb = -60.0;
constexpr double kSounded = 0.5;  // seconds of the tone before the signal
constexpr double kBound = 25.0;   // ms: what a listener hears as at once

double steady_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Until the recording shows the tone sounding; false after 8 s without.
bool wait_for_tone(const bench::TimedCapture& capture, bench::PtyProgram& p) {
  for (int i = 0; i < 80; ++i) {
    p.seen += bench::drain(p.fd, 0.1);
    const double now = steady_now();
    if (capture.level_between(now - 0.15, now - 0.05) > kPeak / 2) return true;
  }
  return false;
}

// One trial: milliseconds from the signal to silence, or a negative number.
double trial(const bench::TimedCapture& capture, int signal) {
  bench::PtyProgram p = bench::start_in_pty(QVK_PROGRAM, 25, 80);
  double ms = -1;
  if (p.pid >= 0 && bench::opening_screen(p) != bench::Clock::time_point{} &&
      bench::start_tones(p) && wait_for_tone(capture, p)) {
    p.seen += bench::drain(p.fd, kSounded);
    const double sent = steady_now();
    ::kill(p.pid, signal);
    p.seen += bench::drain(p.fd, 0.5);
    // The tone as the recording has it just before the signal; a trial in
    // which it does not sound there measures nothing.
    const double level = capture.level_between(sent - 0.3, sent - 0.1);
    const double sounding = capture.level_between(sent - 0.01, sent);
    const double silent = capture.first_below(sent, level, kSilentDb);
    if (silent > 0 && sounding > level / 2) ms = (silent - sent) * 1e3;
  }
  bench::stop(p);
  return ms;
}

void report(const char* what, std::vector<double> ms, int trials) {
  if (ms.empty()) {
    std::printf("%-46s no trial measured\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const std::size_t n = ms.size();
  const double median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.1f ms (%.1f..%.1f), %zu of %d", median, ms.front(),
                ms.back(), n, trials);
  std::printf("%-46s %-34s <= %.0f ms\n", what, figure, kBound);
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const char* monitor = std::getenv("QVK_PULSE_MONITOR");
  const char* rate = std::getenv("QVK_SINK_RATE");
  const char* channels = std::getenv("QVK_SINK_CHANNELS");
  bench::TimedCapture capture;
  if (monitor == nullptr || rate == nullptr || channels == nullptr ||
      !capture.start(monitor, std::atoi(rate), std::atoi(channels))) {
    std::fputs("bench_silence: run it under tests/audio/private_pulse.sh or private_pipewire.sh\n",
               stderr);
    return 1;
  }
  std::printf("silence at once: %s, %d trials of each signal, on the monitor's recording\n",
              QVK_PROGRAM, trials);
  std::fflush(stdout);
  const std::pair<const char*, int> signals[] = {{"Ctrl-Break (SIGINT) to silence", SIGINT},
                                                 {"SIGTERM to silence", SIGTERM}};
  for (const auto& [what, signal] : signals) {
    std::vector<double> ms;
    for (int i = 0; i < trials; ++i) {
      const double t = trial(capture, signal);
      if (t >= 0) ms.push_back(t);
      pause(0.2);
    }
    report(what, ms, trials);
  }
  return 0;
}
