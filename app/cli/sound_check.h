#pragma once
// The check of the sound path: plays each pitch that the search can
// produce on the chosen output, captures what the server actually plays
// from the output's monitor, and says which pitches this output can sound.
// --check-sound's verdict on each pitch is judge() below (enum Verdict),
// each rule beside its reason in sound_check.cpp.
//
// It measures what the computer sends to the output, not what headphones
// or speakers make of it.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "machine/machine.h"

namespace app {

// A pitch of the search: the request and the timer divisor it sounds at.
struct Probe {
  int requested_hz = 0;
  std::uint32_t divisor = 0;
  double pitch_hz() const;
};

// Every coarse step, and every fine step above 15 kHz, in rising order.
std::vector<Probe> search_probes();

// The divisors to play, each once, in the order of the probes.
std::vector<std::uint32_t> distinct_divisors(const std::vector<Probe>& probes);

// How the tones lie in time: tone k starts kLead + k * kPeriod seconds
// after the sequence's start and lasts kToneSeconds.
inline constexpr double kLead = 0.3;
inline constexpr double kToneSeconds = 0.3;
inline constexpr double kPeriod = 0.4;

// The speaker changes that play the divisors from machine time `start`.
std::vector<machine::SpeakerChange> probe_sequence(const std::vector<std::uint32_t>& divisors,
                                                   machine::Cycles start);

// What a listener would make of a probe, judged by judge() in sound_check.cpp,
// where each verdict's reason stands beside its rule.
enum class Verdict { Ok, Weaker, Silent, AboveLimit, Distorted };

struct ProbeResult {
  Probe probe;
  double sounded_hz = 0;  // 0 when nothing sounded
  double level_db = 0;    // the fundamental, relative to the 5000 Hz tone's
  double other_db = 0;    // the strongest other audible component, relative to the same
  Verdict verdict = Verdict::Silent;
  bool ok() const { return verdict == Verdict::Ok; }
};

// The verdict on a probe of `divisor` on an output that plays at `rate`,
// from its fundamental's level and the strongest other audible component,
// both in dB against the 5000 Hz tone's fundamental.
Verdict judge(double level_db, double other_db, std::uint32_t divisor, int rate);

// The verdict as the table prints it: "ok", "weaker by 4 dB", "silent",
// "silent: above this output's limit of 24000 Hz", "distorted".
std::string verdict_text(const ProbeResult& row, int rate);

struct CheckReport {
  int rate = 0;
  std::vector<ProbeResult> rows;
  int top_hz = 0;  // the highest pitch sounded as it should, 0 if none
};

// What the sound server says beside the capture, for the last lines.
struct CheckContext {
  std::optional<double> volume_db;  // the output's and the stream's volume together
  bool bluetooth = false;
  std::string faster_output;  // another output of the server at 96000 Hz or more, if any
  int faster_rate = 0;
};

// Measures a capture of probe_sequence(distinct_divisors(probes)) made
// at `rate`, the rate of the sink that finally plays the tones (a virtual
// output may resample them on the way); the capture may begin with
// silence before the first tone.
CheckReport measure_probes(const std::vector<float>& captured, int rate,
                           const std::vector<Probe>& probes);

void print_check(const CheckReport& report, const std::string& output, const CheckContext& context,
                 std::FILE* out);

// Plays, captures and prints. Returns the exit code: 0; 1 with a sentence in
// `error` when the output cannot be played or its monitor captured; 2 with
// one when the output has no channel for the chosen ear.
int check_sound(const host::AudioOptions& options, std::FILE* out, std::string& error);

}  // namespace app
