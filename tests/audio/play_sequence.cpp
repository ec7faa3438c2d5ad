// Plays a short tone sequence through the tone generator on a real-time
// machine host and the real sound card, then prints the machine's speaker
// timeline and the device's report for the capture's analysis:
//   change <cycles> <sounding 0/1> <divisor>
//   report <rate> <channels> <latency s> <stream latency s> <late changes> <sound system>
//          <render ahead s> <starts> <held late changes> <held delay s> <idle stop s>
// With --cpu it stays silent for 1.5 s (the stream running), then plays one
// two-second tone, and prints the process's CPU time over each as a share
// of one core.
// --pitches all plays every pitch that the frequency search can ask for,
// each distinct timer divisor once, 2 clock ticks long with a gap after it;
// --pitches short plays a few of them, low to above every output's Nyquist.
// --silence S plays tones of 2.75 s and silences each S s after it starts,
// as Ctrl-Break does, and prints the clock's time of each, in cycles from
// the epoch that machine time counts from:
//   silence <cycles>
// --gap S plays two tones of a second (--tone T: of T s) with S s of
// silence between them (with --idle-stop, the stream pauses in it), the
// second once the output plays, and prints the output's rate when each
// tone starts:
//   rate <hz>
// Last, whether the server moved the stream to another output, and how
// often the stream ran empty at the server:
//   output_changed <0/1>
//   underflows <count>
// --per-event wakes the host for every timer event on its time, in place of
// the program's pacing. --idle-stop S stops the stream after S s of quiet
// (as the program does after 5 s), so that a key in each gap of the
// sequence, or its sound, starts it again.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// Keys keep the stream from stopping while it starts: a new stream may take
// a while to play (on a sink with rewinds, up to the 2 s it rendered
// before), longer than a short idle stop.
void wait_until_playing(machine::Machine& m, host::AudioOutput& audio) {
  for (int i = 0; i < 60 && !audio.playing(); ++i) {
    audio.stay_ready();
    pause(m, 0.05);
  }
}

void wait_silent(machine::Machine& m, const sound::ToneGenerator& tones) {
  while (tones.remaining() != 0) m.idle();
}

// A silence that a key ends a moment before the next sound, as a
// listener's key comes before the tone that answers it.
void pause_for_key(machine::Machine& m, host::AudioOutput& audio, double seconds) {
  constexpr double kKeyBefore = 0.05;  // analyse_capture.py counts the silence up to it
  pause(m, seconds - kKeyBefore);
  audio.stay_ready();
  pause(m, kKeyBefore);
}

// A hand-over, a gap, a high tone, a gap, the bell. A key comes before the
// first two runs; the bell starts the stream itself.
void play_sequence(machine::Machine& m, sound::ToneGenerator& tones, host::AudioOutput& audio) {
  pause_for_key(m, audio, 0.3);
  tones.sound(6000, 9.1f);
  tones.sound(9000, 5.5f);  // waits for the first tone, then follows it
  wait_silent(m, tones);
  pause_for_key(m, audio, 0.35);
  tones.sound(15000, 7.3f);
  wait_silent(m, tones);
  pause(m, 0.3);
  tones.beep();
  wait_silent(m, tones);
  // The end ramps out at once whatever still sounds: the bell's end, a
  // latency after its machine time, is played first.
  pause(m, 0.2);
}

// The search's tones: coarse steps of 1000 Hz from 5000 to 30000, then fine
// steps of 125 Hz, 1 to 7 of them above the last coarse step heard (none
// heard at all leaves it 0). One frequency for each divisor they give.
std::vector<std::int16_t> search_pitches() {
  std::vector<int> hz;
  for (int coarse = 5; coarse <= 30; ++coarse) hz.push_back(1000 * coarse);
  for (int heard = 0; heard <= 29; heard = heard == 0 ? 4 : heard + 1) {
    for (int fine = 1; fine <= 7; ++fine) hz.push_back(1000 * heard + 125 * fine);
  }
  std::set<std::uint32_t> divisors;
  std::vector<std::int16_t> out;
  for (const int f : hz) {
    if (divisors.insert(sound::kDivisorNumerator / static_cast<std::uint32_t>(f)).second) {
      out.push_back(static_cast<std::int16_t>(f));
    }
  }
  return out;
}

// Three tones, each cut short by a silence at once; the tone generator is
// told too, as the break service tells it.
void play_silenced(machine::Machine& m, sound::ToneGenerator& tones, host::AudioOutput& audio,
                   double after, std::chrono::steady_clock::time_point epoch) {
  for (const int hz : {5000, 9000, 13000}) {
    pause(m, 0.5);
    tones.sound(static_cast<std::int16_t>(hz), 50.0f);
    pause(m, after);
    audio.follow(m);
    const machine::Cycles asked = machine::cycles_in(std::chrono::steady_clock::now() - epoch);
    audio.silence_now();
    std::printf("silence %lld\n", static_cast<long long>(asked));
    tones.silence();
  }
  pause(m, 0.5);
}

void play_gap(machine::Machine& m, sound::ToneGenerator& tones, host::AudioOutput& audio,
              double gap, double tone) {
  for (const int hz : {5000, 7000}) {
    wait_until_playing(m, audio);
    std::printf("rate %d\n", audio.report().format.rate);
    std::fflush(stdout);
    tones.sound(static_cast<std::int16_t>(hz), static_cast<float>(tone * 18.2));
    wait_silent(m, tones);
    if (hz == 5000) pause(m, gap);
  }
  pause(m, 0.2);
}

void play_pitches(machine::Machine& m, sound::ToneGenerator& tones, bool all) {
  const std::vector<std::int16_t> few = {125, 875, 5000, 9000, 15000, 21000, 22000, 24000, 30000};
  pause(m, 0.3);
  for (const std::int16_t hz : all ? search_pitches() : few) {
    tones.sound(hz, 2.0f);
    wait_silent(m, tones);
    pause(m, 0.06);
  }
  pause(m, 0.2);
}

// What each of the process's threads has used so far, by thread id.
struct ThreadUse {
  std::string name;
  double seconds = 0;  // on a CPU
  double runs = 0;     // times it was put on a CPU: about its wake-ups
};

std::map<std::string, ThreadUse> thread_use() {
  std::map<std::string, ThreadUse> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm"), stat(task.path() / "schedstat");
    ThreadUse use;
    double ns = 0, waited = 0;
    std::getline(comm, use.name);
    stat >> ns >> waited >> use.runs;
    use.seconds = ns * 1e-9;
    out[task.path().filename()] = use;
  }
  return out;
}

// The process's CPU time over what `run` does, as a share of one core, in
// all and thread by thread with each thread's wake-ups per second, and the
// share of it spent inside the sound card's callback.
template <typename Run>
void report_cpu(const char* what, const host::AudioOutput& audio, Run run) {
  const auto before = thread_use();
  const double callback_before = audio.report().callback_seconds;
  const auto start = std::chrono::steady_clock::now();
  run();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto after = thread_use();
  const double callback = audio.report().callback_seconds - callback_before;
  const std::string program = std::to_string(::getpid());
  double total = 0;
  std::string detail;
  for (const auto& [tid, use] : after) {
    const auto it = before.find(tid);
    const ThreadUse was = it == before.end() ? ThreadUse{} : it->second;
    total += use.seconds - was.seconds;
    char line[160];
    std::snprintf(line, sizeof line, "    thread %-15s %6.3f %%, %5.0f wake-ups/s%s\n",
                  use.name.c_str(), 100.0 * (use.seconds - was.seconds) / wall,
                  (use.runs - was.runs) / wall, tid == program ? " (the program's)" : "");
    detail += line;
  }
  std::printf("  %s: %.3f %% of a core over %.2f s\n%s    inside the sound callback: %.3f %%\n",
              what, 100.0 * total / wall, wall, detail.c_str(), 100.0 * callback / wall);
}

void measure_cpu(machine::Machine& m, sound::ToneGenerator& tones, const host::AudioOutput& audio) {
  pause(m, 0.3);
  report_cpu("while silent, the stream running", audio, [&] { pause(m, 1.5); });
  tones.sound(10000, 36.4f);  // about 2 s
  report_cpu("while a tone sounds", audio, [&] { wait_silent(m, tones); });
}

}  // namespace

int main(int argc, char** argv) {
  bool cpu = false;
  bool per_event = false;
  std::string pitches;
  double silence_after = 0;
  double gap = 0;
  double tone = 1.0;
  host::AudioOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cpu") == 0) {
      cpu = true;
    } else if (std::strcmp(argv[i], "--per-event") == 0) {
      per_event = true;
    } else if (std::strcmp(argv[i], "--pitches") == 0 && i + 1 < argc) {
      pitches = argv[++i];
    } else if (std::strcmp(argv[i], "--gap") == 0 && i + 1 < argc) {
      gap = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--tone") == 0 && i + 1 < argc) {
      tone = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--silence") == 0 && i + 1 < argc) {
      silence_after = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--idle-stop") == 0 && i + 1 < argc) {
      options.idle_stop = std::atof(argv[++i]);
    } else {
      std::fprintf(
          stderr,
          "usage: play_sequence [--cpu] [--pitches all|short] [--silence S] [--gap S] [--tone T] "
          "[--per-event] "
          "[--idle-stop S]\n");
      return 2;
    }
  }
  const auto epoch = std::chrono::steady_clock::now();
  std::string error;
  auto audio = host::AudioOutput::open(options, epoch, error);
  if (!audio) {
    std::fprintf(stderr, "play_sequence: %s\n", error.c_str());
    return 1;
  }
  audio_test::RealtimeHost host(epoch, per_event);
  machine::Machine machine(host);
  host.attach(machine, *audio);
  core::BreakFlag break_pending;
  sound::ToneGenerator tones(machine, break_pending);
  tones.keep_clock_service();
  // The sequence starts once the output plays, as the program's tones come
  // after it opened its stream at its start. With --idle-stop the stream
  // stops in every gap, and a key or the next sound starts it again.
  wait_until_playing(machine, *audio);
  if (cpu) {
    measure_cpu(machine, tones, *audio);
  } else if (gap > 0) {
    play_gap(machine, tones, *audio, gap, tone);
  } else if (silence_after > 0) {
    play_silenced(machine, tones, *audio, silence_after, epoch);
  } else if (!pitches.empty()) {
    play_pitches(machine, tones, pitches == "all");
  } else {
    play_sequence(machine, tones, *audio);
  }
  audio->follow(machine);
  audio->finish();
  const host::AudioOutput::Report r = audio->report();
  if (cpu) {
    std::printf(
        "  output: %s %s, %d Hz, %d channels, latency %.1f ms of which the stream's %.1f ms, "
        "rendered up to %.1f ms ahead, %ld late changes\n",
        r.format.system.c_str(), r.format.output.c_str(), r.format.rate, r.format.channels,
        r.latency * 1e3, r.device_latency * 1e3, r.render_ahead * 1e3, r.late_changes);
    return 0;
  }
  for (const machine::SpeakerChange& c : machine.speaker_changes()) {
    std::printf("change %lld %d %u\n", static_cast<long long>(c.at), c.sounding ? 1 : 0, c.divisor);
  }
  std::printf("output_changed %d\n", r.output_changed ? 1 : 0);
  std::printf("underflows %ld\n", r.underflows);
  std::printf("report %d %d %.6f %.6f %ld %s %.6f %d %ld %.6f %.6f\n", r.format.rate,
              r.format.channels, r.latency, r.device_latency, r.late_changes,
              r.format.system.c_str(), r.render_ahead, r.starts, r.held_late, r.held_delay,
              options.idle_stop);
  return 0;
}
