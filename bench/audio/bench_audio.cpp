// The sound card's costs: rendering one second of audio at 96000 Hz for
// pitches across the test's range (target: 10 ms at most), set against the
// renderer's reference way of rendering a steady pitch, and the share of
// a core that the whole process takes while a tone sounds through the real
// device path, measured by the end-to-end test program under a private
// PulseAudio server, three runs with its host waking for every timer event
// and three with it paced as the program is (at most 33 wake-ups a second).
// Most of that share is wake-ups, whose price depends on the machine (a
// virtual one charges far more for them), so the benchmark first prints
// what a thread that does nothing but sleep costs here. bench_sound sets
// the whole program against a native client of the sound server.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "host/tone/tone_renderer.h"

namespace {

using host::SteadyRendering;

// Milliseconds to render one second in device-sized pieces, after the
// tone's start ramp.
double render_once(int rate, const std::vector<host::ToneChange>& changes, SteadyRendering steady) {
  std::vector<float> out(static_cast<std::size_t>(rate / 200));
  host::ToneRenderer renderer(rate, host::kDefaultPeak, steady);
  for (const auto& c : changes) renderer.push(c);
  const auto start = std::chrono::steady_clock::now();
  for (int piece = 0; piece < 200; ++piece) renderer.render(out.data(), out.size());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The best of several rounds of each way of rendering a steady pitch, the
// two taking turns so that a load on the machine weighs on both alike.
void render_row(int rate, const char* name, const std::vector<host::ToneChange>& changes) {
  double table = 1e9, recurrence = 1e9;
  for (int round = 0; round < 15; ++round) {
    table = std::min(table, render_once(rate, changes, SteadyRendering::kPeriodTable));
    recurrence = std::min(recurrence, render_once(rate, changes, SteadyRendering::kRecurrence));
  }
  std::printf("  %-44s %8.3f ms %8.3f ms  %5.2f\n", name, table, recurrence, table / recurrence);
}

// Each row renders one second in pieces of 5 ms; the first tone's table is
// built within it, as a tone's is within its first piece.
void render_costs(int rate) {
  std::printf(
      "render cost of 1 s at %d Hz (target <= 10 ms), from the period table and by\n"
      "the recurrence per harmonic (the reference), and their ratio:\n",
      rate);
  std::printf("  %-44s %11s %11s  %5s\n", "", "table", "recurrence", "ratio");
  for (std::uint32_t divisor : {9545u, 1491u, 289u, 238u, 119u, 59u, 39u}) {
    char name[64];
    std::snprintf(name, sizeof name, "divisor %5u (%8.1f Hz)", divisor, host::kTimerHz / divisor);
    render_row(rate, name, {{0, true, divisor}});
  }
  std::vector<host::ToneChange> handovers;
  for (int i = 0; i < 10; ++i) {
    handovers.push_back({i * rate / 10, true, i % 2 ? 1491u : 289u});
  }
  render_row(rate, "a hand-over every 100 ms, bell and 4128 Hz", handovers);
}

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The share of a core that this thread takes doing nothing but waking
// `per_second` times a second for one second.
void wake_cost(int per_second) {
  const auto period = std::chrono::nanoseconds(1'000'000'000 / per_second);
  const double before = thread_cpu_seconds();
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < per_second; ++i) {
    next += period;
    std::this_thread::sleep_until(next);
  }
  const double used = thread_cpu_seconds() - before;
  std::printf("  %4d wake-ups a second: %.3f %% of a core, %.1f us each\n", per_second,
              100.0 * used, 1e6 * used / per_second);
}

void cpu_share() {
  std::printf("an empty thread's wake-ups on this machine:\n");
  for (int per_second : {100, 200, 582}) wake_cost(per_second);
  std::printf("process CPU share while a tone sounds:\n");
  for (const char* pacing : {"--per-event", ""}) {
    for (int run = 1; run <= 3; ++run) {
      std::printf(" host waking %s, run %d:\n", *pacing != 0 ? "per timer event" : "as paced", run);
      std::fflush(stdout);
      const std::string command =
          std::string("bash " QVK_PRIVATE_PULSE " " QVK_PLAY_SEQUENCE " --cpu ") + pacing;
      if (std::system(command.c_str()) != 0) {
        std::printf("  not measured: the private PulseAudio server or device failed\n");
        return;
      }
    }
  }
}

}  // namespace

int main() {
  for (int rate : {96000, 48000}) render_costs(rate);
  cpu_share();
  return 0;
}
