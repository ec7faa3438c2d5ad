// The sound card's costs: rendering one second of audio at 96000 Hz for
// pitches across the test's range (target: 10 ms at most), and the share of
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

constexpr int kRate = 96000;

// Milliseconds to render one second, the best of several rounds (each round
// renders a second, in device-sized pieces, after the tone's start ramp).
double render_ms(const std::vector<host::ToneChange>& changes) {
  std::vector<double> rounds;
  std::vector<float> out(480);
  for (int round = 0; round < 15; ++round) {
    host::ToneRenderer renderer(kRate);
    for (const auto& c : changes) renderer.push(c);
    const auto start = std::chrono::steady_clock::now();
    for (int piece = 0; piece < kRate / 480; ++piece) renderer.render(out.data(), out.size());
    rounds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  return *std::min_element(rounds.begin(), rounds.end());
}

void render_costs() {
  std::printf("render cost of 1 s at %d Hz (target <= 10 ms):\n", kRate);
  for (std::uint32_t divisor : {1491u, 289u, 238u, 119u, 59u, 39u}) {
    const double ms = render_ms({{0, true, divisor}});
    std::printf("  divisor %5u (%8.1f Hz): %6.3f ms\n", divisor, host::kTimerHz / divisor, ms);
  }
  std::vector<host::ToneChange> handovers;
  for (int i = 0; i < 10; ++i) {
    handovers.push_back({i * kRate / 10, true, i % 2 ? 1491u : 289u});
  }
  std::printf("  a hand-over every 100 ms, bell and 4128 Hz: %6.3f ms\n", render_ms(handovers));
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
  render_costs();
  cpu_share();
  return 0;
}
