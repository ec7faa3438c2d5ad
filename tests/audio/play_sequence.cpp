// Plays a short tone sequence through the tone generator on a real-time
// machine host and the real sound card, then prints the machine's speaker
// timeline and the device's report for the capture's analysis:
//   change <cycles> <sounding 0/1> <divisor>
//   report <rate> <channels> <latency s> <device latency s> <late changes> <stream clock>
// With --cpu it plays one two-second tone instead and prints the process's
// CPU time over the tone's length as a share of one core.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void measure_cpu(machine::Machine& m, sound::ToneGenerator& tones) {
  pause(m, 0.3);
  tones.sound(10000, 36.4f);  // about 2 s
  const double cpu = cpu_seconds();
  const auto wall = std::chrono::steady_clock::now();
  wait_silent(m, tones);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::printf("cpu share while a tone sounds: %.3f %% of a core (%.3f s of CPU in %.3f s)\n",
              100.0 * (cpu_seconds() - cpu) / elapsed, cpu_seconds() - cpu, elapsed);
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
