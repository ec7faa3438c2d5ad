// Plays a short tone sequence through the tone generator on a real-time
// machine host and the real sound card, then prints the machine's speaker
// timeline and the device's report for the capture's analysis:
//   change <cycles> <sounding 0/1> <divisor>
//   report <rate> <channels> <latency s> <device latency s> <late changes> <stream clock>
// With --cpu it stays silent for 1.5 s, then plays one two-second tone, and
// prints the process's CPU time over each as a share of one core.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/break_flag.h"
#include "host/audio/audio_output.h"
#include "machine/machine.h"
#include "realtime_host.h"
#include "sound/tone_generator.h"

namespace {

void pause(machine::Machine& m, double seconds) {
  const auto until = m.now() + static_cast<machine::Cycles>(seconds * machine::kCyclesPerSecond);
  while (m.now() < until) m.idle();
}

void wait_silent(machine::Machine& m, const sound::ToneGenerator& tones) {
  while (tones.remaining() != 0) m.idle();
}

// A hand-over, a gap, a high tone, a gap, the bell.
void play_sequence(machine::Machine& m, sound::ToneGenerator& tones) {
  pause(m, 0.3);
  tones.sound(6000, 9.1f);
  tones.sound(9000, 5.5f);  // waits for the first tone, then follows it
  wait_silent(m, tones);
  pause(m, 0.25);
  tones.sound(15000, 7.3f);
  wait_silent(m, tones);
  pause(m, 0.2);
  tones.beep();
  wait_silent(m, tones);
}

// CPU time of each of the process's threads, by thread id: name and seconds.
std::map<std::string, std::pair<std::string, double>> thread_cpu() {
  std::map<std::string, std::pair<std::string, double>> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm"), stat(task.path() / "schedstat");
    std::string name;
    double ns = 0;
    std::getline(comm, name);
    stat >> ns;
    out[task.path().filename()] = {name, ns * 1e-9};
  }
  return out;
}

// The process's CPU time over `seconds` of what `run` does, as a share of
// one core, in all and thread by thread.
template <typename Run>
void report_cpu(const char* what, Run run) {
  const auto before = thread_cpu();
  const auto start = std::chrono::steady_clock::now();
  run();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto after = thread_cpu();
  double total = 0;
  std::string detail;
  for (const auto& [tid, thread] : after) {
    const auto it = before.find(tid);
    const double used = thread.second - (it == before.end() ? 0.0 : it->second.second);
    total += used;
    detail += "    thread " + thread.first + ": " + std::to_string(100.0 * used / wall) + " %\n";
  }
  std::printf("  %s: %.3f %% of a core over %.2f s\n%s", what, 100.0 * total / wall, wall,
              detail.c_str());
}

void measure_cpu(machine::Machine& m, sound::ToneGenerator& tones) {
  pause(m, 0.3);
  report_cpu("while silent", [&] { pause(m, 1.5); });
  tones.sound(10000, 36.4f);  // about 2 s
  report_cpu("while a tone sounds", [&] { wait_silent(m, tones); });
}

}  // namespace

int main(int argc, char** argv) {
  const bool cpu = argc > 1 && std::strcmp(argv[1], "--cpu") == 0;
  const auto epoch = std::chrono::steady_clock::now();
  std::string error;
  auto audio = host::AudioOutput::open(epoch, error);
  if (!audio) {
    std::fprintf(stderr, "play_sequence: %s\n", error.c_str());
    return 1;
  }
  audio_test::RealtimeHost host(epoch);
  machine::Machine machine(host);
  host.attach(machine, *audio);
  core::BreakFlag break_pending;
  sound::ToneGenerator tones(machine, break_pending);
  tones.keep_clock_service();
  if (cpu) {
    measure_cpu(machine, tones);
  } else {
    play_sequence(machine, tones);
  }
  audio->follow(machine);
  audio->finish();
  if (cpu) return 0;
  for (const machine::SpeakerChange& c : machine.speaker_changes()) {
    std::printf("change %lld %d %u\n", static_cast<long long>(c.at), c.sounding ? 1 : 0, c.divisor);
  }
  const host::AudioOutput::Report r = audio->report();
  std::printf("report %d %d %.6f %.6f %ld %s\n", r.sample_rate, r.channels, r.latency,
              r.device_latency, r.late_changes, r.stream_clock.c_str());
  return 0;
}
