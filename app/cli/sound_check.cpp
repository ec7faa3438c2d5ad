#include "app/cli/sound_check.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/cli/results_writer.h"
#include "app/cli/sound_choice.h"
#include "host/audio/monitor_capture.h"
#include "host/audio/output_facts.h"
#include "host/audio/spectrum.h"
#include "session/search_steps.h"
#include "sound/tone_generator.h"

namespace app {

namespace {

// Fine steps below this coarse step sound no differently from the coarse
// steps around them on any output: only the top of the range needs them.
constexpr int kFineFromIndex = 15;
// A tone's spectrum is taken from 50 ms after its start, past its ramp.
constexpr double kSettle = 0.05;
constexpr double kWindowSeconds = 0.2;
// What a listener hears lies below this; a component above it cannot
// spoil a tone for them, and is left out of "other".
constexpr double kAudibleHz = 20000;
// Above this share of the rate many sound cards' own output filters
// weaken a tone, after the point where the check captures it.
constexpr double kFilterShare = 0.45;
constexpr int kHighRate = 96000;
// The first sample this loud, as a share of the capture's loudest, starts
// the first tone: a share, not a level, as the tones arrive at the level and
// the output's volume that the listener set (for a -12 dBFS tone at full
// volume, about 0.01).
constexpr double kOnsetShare = 0.04;
constexpr int kLobeBins = 8;

double db(double ratio) {
  return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// The strongest audible component away from the odd harmonics of `hz`
// (anywhere below kAudibleHz, when hz is 0), as an amplitude: its bin lies
// two lobe widths from every harmonic, so that the lobe summed around it
// holds none of theirs.
double strongest_other(const host::audio::Spectrum& s, double hz, double& at_hz) {
  const double nyquist = s.sample_rate / 2;
  std::size_t best = 0;
  for (std::size_t k = 1; k < s.bins.size(); ++k) {
    const double f = static_cast<double>(k) * s.bin_hz();
    if (f >= kAudibleHz) break;
    bool harmonic = false;
    for (double h = hz; hz > 0 && h < nyquist; h += 2 * hz) {
      harmonic = harmonic || std::fabs(f - h) <= 2 * kLobeBins * s.bin_hz();
    }
    if (!harmonic && s.power(k) > s.power(best)) best = k;
  }
  at_hz = static_cast<double>(best) * s.bin_hz();
  return s.amplitude_near(at_hz, kLobeBins);
}

struct Measured {
  double fundamental = 0;  // amplitudes
  double other = 0;
  double peak_hz = 0;
};

Measured measure_tone(const std::vector<float>& x, std::size_t first, std::size_t n, int rate,
                      std::uint32_t divisor) {
  Measured m;
  if (first + n > x.size()) return m;  // the capture ended early: nothing sounded
  const auto s = host::audio::windowed_spectrum(x, first, n, rate);
  const double pitch = sound::pitch_of(divisor);
  const bool can_sound = sound::can_sound(divisor, rate);
  m.fundamental = can_sound ? s.amplitude_near(pitch, kLobeBins) : 0.0;
  double other_hz = 0;
  m.other = strongest_other(s, can_sound ? pitch : 0.0, other_hz);
  m.peak_hz = m.fundamental >= m.other ? pitch : other_hz;
  return m;
}

}  // namespace

// The verdicts, each with its rule and the reason for it, levels in dB
// against the 5000 Hz tone's fundamental.
Verdict judge(double level, double other, std::uint32_t divisor, int rate) {
  // A tone at or above half the rate cannot sound: the output is silent
  // there, unless something else a listener hears sounds in its place.
  constexpr double kAudibleOtherDb = -50;
  // A fundamental 60 dB down is lost under any listener's threshold.
  constexpr double kSilentDb = -60;
  // Another audible component less than 50 dB under the tone may be heard
  // instead of it (a resampler's own remains lie near 70 dB down).
  constexpr double kCleanDb = 50;
  // From 3 dB down a listener's threshold is measured at a lower level.
  constexpr double kWeakerDb = -3;
  if (!sound::can_sound(divisor, rate)) {
    return other > kAudibleOtherDb ? Verdict::Distorted : Verdict::AboveLimit;
  }
  if (level < kSilentDb) return Verdict::Silent;
  if (other > level - kCleanDb) return Verdict::Distorted;
  if (level <= kWeakerDb) return Verdict::Weaker;
  return Verdict::Ok;
}

namespace {

std::size_t onset_of(const std::vector<float>& x) {
  float loudest = 0;
  for (float v : x) loudest = std::max(loudest, std::fabs(v));
  const double onset = kOnsetShare * loudest;
  const auto it =
      std::find_if(x.begin(), x.end(), [onset](float v) { return std::fabs(v) > onset; });
  return static_cast<std::size_t>(it - x.begin());
}

std::size_t window_size(int rate) {
  std::size_t n = 1;
  while (2 * n <= static_cast<std::size_t>(kWindowSeconds * rate)) n *= 2;
  return n;
}

}  // namespace

double Probe::pitch_hz() const {
  return static_cast<double>(machine::kCyclesPerSecond) / divisor;
}

std::vector<Probe> search_probes() {
  std::vector<int> hz = session::coarse_requests();
  // The fine steps above each coarse step from kFineFromIndex to the one
  // before the last. The check does not play those above the last, which a
  // round that hears every coarse tone goes on to (30125 to 30875 Hz, up to
  // a pitch of 31400 Hz).
  for (int index = kFineFromIndex; index < session::kLastCoarseIndex; ++index) {
    const std::vector<int> fine = session::fine_requests(index);
    hz.insert(hz.end(), fine.begin(), fine.end());
  }
  std::sort(hz.begin(), hz.end());
  hz.erase(std::unique(hz.begin(), hz.end()), hz.end());
  std::vector<Probe> probes;
  for (int f : hz) probes.push_back({f, sound::divisor_for(static_cast<std::uint16_t>(f))});
  return probes;
}

std::vector<std::uint32_t> distinct_divisors(const std::vector<Probe>& probes) {
  std::vector<std::uint32_t> out;
  for (const Probe& p : probes) {
    if (std::find(out.begin(), out.end(), p.divisor) == out.end()) out.push_back(p.divisor);
  }
  return out;
}

std::vector<machine::SpeakerChange> probe_sequence(const std::vector<std::uint32_t>& divisors,
                                                   machine::Cycles start) {
  const auto cycles = [](double s) {
    return static_cast<machine::Cycles>(std::llround(s * machine::kCyclesPerSecond));
  };
  std::vector<machine::SpeakerChange> out;
  for (std::size_t k = 0; k < divisors.size(); ++k) {
    const machine::Cycles on = start + cycles(kLead + kPeriod * static_cast<double>(k));
    out.push_back({on, true, divisors[k]});
    out.push_back({on + cycles(kToneSeconds), false, 0});
  }
  return out;
}

CheckReport measure_probes(const std::vector<float>& captured, int rate,
                           const std::vector<Probe>& probes) {
  const std::vector<std::uint32_t> divisors = distinct_divisors(probes);
  const std::size_t onset = onset_of(captured), n = window_size(rate);
  std::vector<Measured> tones;
  for (std::size_t k = 0; k < divisors.size(); ++k) {
    const double from = kPeriod * static_cast<double>(k) + kSettle;
    tones.push_back(measure_tone(captured, onset + static_cast<std::size_t>(from * rate), n, rate,
                                 divisors[k]));
  }
  CheckReport report{rate, {}, 0};
  const double reference = tones.empty() ? 1.0 : std::max(tones.front().fundamental, 1e-30);
  for (const Probe& p : probes) {
    const auto k = static_cast<std::size_t>(std::find(divisors.begin(), divisors.end(), p.divisor) -
                                            divisors.begin());
    const Measured& m = tones[k];
    ProbeResult row{p, 0, db(m.fundamental / reference), db(m.other / reference)};
    row.verdict = judge(row.level_db, row.other_db, p.divisor, rate);
    const bool silent = row.verdict == Verdict::Silent || row.verdict == Verdict::AboveLimit;
    row.sounded_hz = silent ? 0.0 : m.peak_hz;
    if (row.ok())
      report.top_hz = std::max(report.top_hz, static_cast<int>(std::lround(p.pitch_hz())));
    report.rows.push_back(row);
  }
  return report;
}

std::string verdict_text(const ProbeResult& row, int rate) {
  switch (row.verdict) {
    case Verdict::Ok:
      return "ok";
    case Verdict::Weaker:
      return "weaker by " + std::to_string(std::lround(-row.level_db)) + " dB";
    case Verdict::Silent:
      return "silent";
    case Verdict::AboveLimit:
      return "silent: above this output's limit of " + std::to_string(rate / 2) + " Hz";
    case Verdict::Distorted:
      break;
  }
  return "distorted";
}

namespace {

bool near_the_filters(const ProbeResult& row, int rate) {
  return row.probe.pitch_hz() > kFilterShare * rate && sound::can_sound(row.probe.divisor, rate);
}

void print_rows(const CheckReport& report, std::FILE* out) {
  // Narrow columns with their units on a line of their own, so that the
  // longest verdict, a pitch above the output's limit, fits 80 columns.
  std::fprintf(out, "%9s %7s %6s %6s  %s\n", "requested", "sounded", "level", "other", "verdict");
  std::fprintf(out, "%9s %7s %6s %6s\n", "Hz", "Hz", "dB", "dB");
  bool noted = false;
  for (const ProbeResult& r : report.rows) {
    char sounded[16] = "-";
    if (r.sounded_hz > 0) std::snprintf(sounded, sizeof sounded, "%.0f", r.sounded_hz);
    const bool note = near_the_filters(r, report.rate);
    noted = noted || note;
    std::fprintf(out, "%9d %7s %6s %6s  %s%s\n", r.probe.requested_hz, sounded,
                 decibel_text(std::max(r.level_db, -199.9), 1).c_str(),
                 decibel_text(std::max(r.other_db, -199.9), 1).c_str(),
                 verdict_text(r, report.rate).c_str(), note ? " *" : "");
  }
  if (noted) {
    std::fprintf(out,
                 "* Above %.0f Hz, 0.45 times the rate: many sound cards' own filters weaken\n"
                 "  tones there, after the point that this check records.\n",
                 kFilterShare * report.rate);
  }
}

void print_context(const CheckReport& report, const CheckContext& context, std::FILE* out) {
  if (context.bluetooth) {
    std::fprintf(out,
                 "This output is a Bluetooth device: its radio link's codec may cut high tones,\n"
                 "which this check cannot see, as it records what the computer sends.\n");
  }
  if (report.rate < kHighRate && !context.faster_output.empty()) {
    std::fprintf(out, "For higher tones, choose an output at %d Hz: --output %s\n",
                 context.faster_rate, context.faster_output.c_str());
  }
  if (context.volume_db) {
    std::fprintf(out, "The output's volume, with this program's stream, is %s dB.\n",
                 volume_text(*context.volume_db).c_str());
  } else {
    std::fprintf(out, "The output reports no volume.\n");
  }
}

}  // namespace

void print_check(const CheckReport& report, const std::string& output, const CheckContext& context,
                 std::FILE* out) {
  std::fprintf(out,
               "Sound check of %s, played at %d Hz:\n"
               "what the computer sends to the output, recorded from the monitor of the sink\n"
               "that plays it. It does not measure what headphones or speakers make of it.\n\n",
               output.c_str(), report.rate);
  print_rows(report, out);
  if (report.top_hz > 0) {
    std::fprintf(out, "\nThis output can sound tones up to %d Hz.\n", report.top_hz);
  } else {
    std::fprintf(out, "\nThis output can sound none of the test's tones.\n");
  }
  print_context(report, context, out);
}

namespace {

// The channel to capture: the ear's, or the first.
int channel_for(host::Ear ear, const host::AudioOutput::Report& r) {
  if (ear == host::Ear::Left && r.format.left >= 0) return r.format.left;
  if (ear == host::Ear::Right && r.format.right >= 0) return r.format.right;
  return 0;
}

// Plays the sequence, handing it over as the stream takes it, until its
// last tone has played.
bool play_all(host::AudioOutput& audio, const std::vector<machine::SpeakerChange>& changes,
              std::chrono::steady_clock::time_point epoch, std::string& error) {
  for (const auto& c : changes) audio.play(c);
  const auto end = epoch + machine::time_for(changes.back().at) +
                   std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::duration<double>(host::AudioOutput::kLatency + 0.3));
  try {
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      audio.pump();
      audio.check();
    }
  } catch (const machine::HostFailure& f) {
    error = f.sentence;
    return false;
  }
  return true;
}

// The output's volume and bus, and the server's fastest other output.
CheckContext context_of(const std::string& output) {
  const host::audio::OutputFacts facts = host::audio::query_output(output);
  CheckContext context{facts.volume_db, facts.bluetooth, "", 0};
  if (facts.fastest_rate >= kHighRate) {
    context.faster_output = facts.fastest_output;
    context.faster_rate = facts.fastest_rate;
  }
  return context;
}

}  // namespace

int check_sound(const host::AudioOptions& options, std::FILE* out, std::string& error) {
  host::AudioOptions o = options;
  o.idle_stop = 1e9;  // one stream for the whole check
  const auto epoch = std::chrono::steady_clock::now();
  auto audio = host::AudioOutput::open(o, epoch, error);
  if (!audio) return 1;
  const host::AudioOutput::Report r = audio->report();
  error = ear_refusal(options.ear, r);
  if (!error.empty()) return 2;
  if (r.format.monitor.empty()) {
    error =
        "The sound check needs a sound server: ALSA's device has no monitor to record what it "
        "plays.";
    return 1;
  }
  host::audio::MonitorCapture capture;
  std::string why;
  if (!capture.start(r.format.monitor, r.format.monitor_rate, r.format.channels,
                     channel_for(options.ear, r), why)) {
    error = "The sound check cannot record what the output plays: " + why + ".";
    return 1;
  }
  const std::vector<Probe> probes = search_probes();
  if (!audio->wait_until_playing()) {
    error = "The sound output was lost: the sound stream never started playing.";
    return 1;
  }
  const machine::Cycles start =
      machine::cycles_in(std::chrono::steady_clock::now() - epoch) + machine::kCyclesPerSecond / 10;
  if (!play_all(*audio, probe_sequence(distinct_divisors(probes), start), epoch, error)) return 1;
  const CheckContext context = context_of(r.format.output);  // while the stream is open
  audio->finish();
  print_check(measure_probes(capture.stop(), r.format.monitor_rate, probes), r.format.output,
              context, out);
  return 0;
}

}  // namespace app
