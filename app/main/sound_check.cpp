#include "app/main/sound_check.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/main/sound_choice.h"
#include "host/audio/monitor_recorder.h"
#include "host/audio/spectrum.h"
#include "sound/tone_generator.h"

namespace app {

namespace {

// The search's steps: coarse tones of 1000 Hz from 5000 to 30000, fine
// tones of 125 Hz, seven above each coarse step.
constexpr int kCoarseFirst = 5000, kCoarseLast = 30000, kCoarseStep = 1000;
constexpr int kFineStep = 125, kFineSteps = 7;
// Fine steps below this sound no differently from the coarse steps around
// them on any output: only the top of the range needs them.
constexpr int kFineFrom = 15000;
// A tone's spectrum is taken from 50 ms after its start, past its ramp.
constexpr double kSettle = 0.05;
constexpr double kWindowSeconds = 0.2;
// Levels in dB relative to the 5000 Hz tone's fundamental.
constexpr double kSilentDb = -60;    // a fundamental this weak did not sound
constexpr double kNothingDb = -120;  // the whole band of a tone that cannot sound
constexpr double kOtherDb = -90;     // a component this strong that is not the tone's
constexpr double kWeakerDb = -1;
constexpr double kOnset = 0.01;  // the first sample this loud starts the first tone
constexpr int kLobeBins = 8;

double db(double ratio) {
  return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// The strongest component away from the odd harmonics of `hz` (anywhere,
// when hz is 0), as an amplitude: its bin lies two lobe widths from every
// harmonic, so that the lobe summed around it holds none of theirs.
double strongest_other(const host::audio::Spectrum& s, double hz, double& at_hz) {
  const double nyquist = s.sample_rate / 2;
  std::size_t best = 0;
  for (std::size_t k = 1; k < s.bins.size(); ++k) {
    const double f = static_cast<double>(k) * s.bin_hz();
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
                      double pitch) {
  Measured m;
  if (first + n > x.size()) return m;  // the recording ended early: nothing sounded
  const auto s = host::audio::windowed_spectrum(x, first, n, rate);
  const bool can_sound = pitch < rate / 2.0;
  m.fundamental = can_sound ? s.amplitude_near(pitch, kLobeBins) : 0.0;
  double other_hz = 0;
  m.other = strongest_other(s, can_sound ? pitch : 0.0, other_hz);
  m.peak_hz = m.fundamental >= m.other ? pitch : other_hz;
  return m;
}

std::string verdict(const Measured& m, double reference, double pitch, int rate, bool& ok) {
  ok = false;
  const double level = db(m.fundamental / reference), other = db(m.other / reference);
  if (pitch >= rate / 2.0) {
    if (other > kNothingDb) return "distorted";
    return "silent: above this output's limit of " + std::to_string(rate / 2) + " Hz";
  }
  if (level < kSilentDb) return "silent";
  if (other > kOtherDb) return "distorted";
  if (level < kWeakerDb) return "weaker by " + std::to_string(std::lround(-level)) + " dB";
  ok = true;
  return "ok";
}

std::size_t onset_of(const std::vector<float>& x) {
  const auto it = std::find_if(x.begin(), x.end(), [](float v) { return std::fabs(v) > kOnset; });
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
  std::vector<int> hz;
  for (int coarse = kCoarseFirst; coarse <= kCoarseLast; coarse += kCoarseStep)
    hz.push_back(coarse);
  // The fine stage climbs above the last coarse tone heard, 29000 Hz at most.
  for (int base = kFineFrom; base < kCoarseLast; base += kCoarseStep) {
    for (int k = 1; k <= kFineSteps; ++k) hz.push_back(base + kFineStep * k);
  }
  std::sort(hz.begin(), hz.end());
  hz.erase(std::unique(hz.begin(), hz.end()), hz.end());
  std::vector<Probe> probes;
  for (int f : hz) probes.push_back({f, sound::kDivisorNumerator / static_cast<std::uint32_t>(f)});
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

CheckReport measure_probes(const std::vector<float>& recorded, int rate,
                           const std::vector<Probe>& probes) {
  const std::vector<std::uint32_t> divisors = distinct_divisors(probes);
  const std::size_t onset = onset_of(recorded), n = window_size(rate);
  std::vector<Measured> tones;
  for (std::size_t k = 0; k < divisors.size(); ++k) {
    const double from = kPeriod * static_cast<double>(k) + kSettle;
    tones.push_back(measure_tone(recorded, onset + static_cast<std::size_t>(from * rate), n, rate,
                                 Probe{0, divisors[k]}.pitch_hz()));
  }
  CheckReport report{rate, {}, 0};
  const double reference = tones.empty() ? 1.0 : std::max(tones.front().fundamental, 1e-30);
  for (const Probe& p : probes) {
    const auto k = static_cast<std::size_t>(std::find(divisors.begin(), divisors.end(), p.divisor) -
                                            divisors.begin());
    const Measured& m = tones[k];
    ProbeResult row{p, 0, db(m.fundamental / reference), db(m.other / reference), "", false};
    row.verdict = verdict(m, reference, p.pitch_hz(), rate, row.ok);
    row.sounded_hz = row.verdict.rfind("silent", 0) == 0 ? 0.0 : m.peak_hz;
    if (row.ok)
      report.top_hz = std::max(report.top_hz, static_cast<int>(std::lround(p.pitch_hz())));
    report.rows.push_back(row);
  }
  return report;
}

void print_check(const CheckReport& report, const std::string& output, std::FILE* out) {
  std::fprintf(out,
               "Sound check of %s, played at %d Hz: what the computer sends to the output,\n"
               "recorded from the monitor of the sink that plays it. It does not measure what\n"
               "headphones or speakers make of it.\n\n",
               output.c_str(), report.rate);
  std::fprintf(out, "%9s %9s %9s %9s  %s\n", "requested", "sounded", "level dB", "other dB",
               "verdict");
  for (const ProbeResult& r : report.rows) {
    char sounded[16] = "-";
    if (r.sounded_hz > 0) std::snprintf(sounded, sizeof sounded, "%.0f", r.sounded_hz);
    std::fprintf(out, "%9d %9s %9.1f %9.1f  %s\n", r.probe.requested_hz, sounded,
                 std::max(r.level_db, -199.9), std::max(r.other_db, -199.9), r.verdict.c_str());
  }
  if (report.top_hz > 0) {
    std::fprintf(out, "\nThis output can sound tones up to %d Hz.\n", report.top_hz);
  } else {
    std::fprintf(out, "\nThis output can sound none of the test's tones.\n");
  }
}

namespace {

// The channel to record: the ear's, or the first.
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
  } catch (const host::SoundLost& e) {
    error = e.what();
    return false;
  }
  return true;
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
  host::audio::MonitorRecorder recorder;
  std::string why;
  if (!recorder.start(r.format.monitor, r.format.monitor_rate, r.format.channels,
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
  audio->finish();
  print_check(measure_probes(recorder.stop(), r.format.monitor_rate, probes), r.format.output, out);
  return 0;
}

}  // namespace app
