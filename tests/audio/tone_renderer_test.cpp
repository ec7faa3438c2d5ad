// The renderer judged on its own samples: spectra under a 7-term
// Blackman-Harris window, envelopes from the analytic signal.

#include "host/tone/tone_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host/audio/spectrum.h"
#include "render_timeline.h"
#include "tests/support/test_tone.h"

namespace {

using audio_test::render_timeline;
using host::kDefaultPeak;
using host::sample_at_cycle;
using machine::Cycles;
using machine::SpeakerChange;

constexpr Cycles kSecond = machine::kCyclesPerSecond;
using host::kTimerHz;

double db(double ratio) {
  return 10.0 * std::log10(ratio);
}
double pitch(std::uint32_t divisor) {
  return kTimerHz / divisor;
}
SpeakerChange on(Cycles at, std::uint32_t divisor) {
  return {at, true, divisor};
}
SpeakerChange off(Cycles at) {
  return {at, false, 0};
}

float max_abs(const std::vector<float>& x) {
  float m = 0;
  for (float v : x) m = std::max(m, std::fabs(v));
  return m;
}

// A steady tone (reached from silence, or by a hand-over from `from`):
// every bin outside the main lobes of its harmonics below the Nyquist
// frequency lies 120 dB or more below the fundamental's peak bin. Clear of
// the last 5 % below that frequency, where harmonics fade out, the
// fundamental has the peak amplitude and harmonic k 1/k of it.
void expect_pure(int rate, std::uint32_t divisor, std::uint32_t from = 0) {
  SCOPED_TRACE(::testing::Message() << rate << " Hz, divisor " << divisor << " from " << from);
  std::vector<SpeakerChange> changes{on(kSecond / 10, from ? from : divisor)};
  if (from) changes.push_back(on(kSecond / 4, divisor));
  const std::size_t n = 65536;
  const auto first = sample_at_cycle(kSecond / 2, rate);
  const std::vector<float> x = render_timeline(rate, changes, first, n);
  const auto s = host::audio::windowed_spectrum(x, 0, n, rate);
  const double f0 = pitch(divisor), nyquist = rate / 2.0;

  std::vector<bool> harmonic(s.bins.size(), false);
  for (int k = 1; k * f0 < nyquist; k += 2) {
    if (k * f0 < 0.95 * nyquist) {
      EXPECT_NEAR(s.amplitude_near(k * f0) * k / kDefaultPeak, 1.0, 1e-4) << "harmonic " << k;
    }
    const auto centre = static_cast<long>(std::lround(k * f0 / s.bin_hz()));
    for (long b = std::max(0L, centre - 8);
         b <= centre + 8 && b < static_cast<long>(harmonic.size()); ++b) {
      harmonic[static_cast<std::size_t>(b)] = true;
    }
  }
  double fundamental = 0, worst = 0;
  std::size_t worst_bin = 0;
  for (std::size_t k = 0; k < s.bins.size(); ++k) {
    const double hz = static_cast<double>(k) * s.bin_hz();
    if (std::fabs(hz - f0) < 8 * s.bin_hz()) fundamental = std::max(fundamental, s.power(k));
    if (!harmonic[k] && s.power(k) > worst) worst = s.power(k), worst_bin = k;
  }
  EXPECT_LE(db(worst / fundamental), -120.0)
      << "at " << static_cast<double>(worst_bin) * s.bin_hz() << " Hz";
  EXPECT_LE(max_abs(x), kDefaultPeak * (1 + 1e-6));
}

TEST(ToneRendererSpectrum, EveryTestPitchAt96kHzHasOnlyItsHarmonics) {
  for (std::uint32_t divisor = 39; divisor <= 289; ++divisor) expect_pure(96000, divisor);
  expect_pure(96000, 1491);
}

TEST(ToneRendererSpectrum, TestPitchesAt48And44kHzHaveOnlyTheirHarmonics) {
  for (int rate : {48000, 44100}) {
    const auto lowest = static_cast<std::uint32_t>(std::ceil(kTimerHz / (rate / 2.0)));
    for (std::uint32_t divisor = lowest; divisor <= 289; divisor += 7) expect_pure(rate, divisor);
    expect_pure(rate, 289);
    expect_pure(rate, 1491);
  }
}

TEST(ToneRendererSpectrum, AHandOverLeavesThePureNewTone) {
  expect_pure(96000, 279, 289);
  expect_pure(96000, 238, 1491);
  expect_pure(96000, 1491, 59);
  expect_pure(48000, 56, 59);
  expect_pure(44100, 60, 238);
}

// A steady pitch, read from its period table or summed from its block's
// phasors, gives the samples of the reference sum (the phasor turned sample
// by sample, the harmonics by their recurrence) to within 130 dB of the
// peak, through a start, a hand-over to the next divisor (a glide) and an
// end: every divisor of the search's tones (39 to 289), the low fine tones,
// the bell and the refusal's two tones, at each rate the sound cards open.
TEST(ToneRenderer, SteadyPitchesGiveTheSamplesOfTheReferenceSum) {
  std::vector<std::uint32_t> divisors{1193, 1363, 1491, 1590, 1909, 2386, 3181, 4772, 9545};
  for (std::uint32_t d = 39; d <= 289; ++d) divisors.push_back(d);
  for (int rate : {44100, 48000, 96000}) {
    double worst = 0;
    std::uint32_t worst_divisor = 0;
    for (std::uint32_t d : divisors) {
      const std::vector<SpeakerChange> changes{on(0, d), on(kSecond / 20, d + 1),
                                               off(kSecond / 10)};
      const auto n = static_cast<std::size_t>(rate / 8);
      const auto table = render_timeline(rate, changes, 0, n);
      const auto sum =
          render_timeline(rate, changes, 0, n, kDefaultPeak, host::SteadyRendering::kRecurrence);
      for (std::size_t i = 0; i < n; ++i) {
        const double error = std::fabs(static_cast<double>(table[i]) - sum[i]) / kDefaultPeak;
        if (error > worst) worst = error, worst_divisor = d;
      }
    }
    EXPECT_LE(20 * std::log10(worst), -130.0) << rate << " Hz, divisor " << worst_divisor;
  }
}

// Also after a tone below the Nyquist frequency has sounded and ended: the
// silent tone must not keep the earlier tone's fundamental.
TEST(ToneRenderer, AFundamentalAboveNyquistIsSilence) {
  struct Case {
    int rate;
    std::uint32_t divisor;
    std::uint32_t before;  // a tone that ends first, or 0
  };
  for (const Case c : {Case{48000, 39, 0}, Case{48000, 49, 0}, Case{44100, 54, 0},
                       Case{96000, 24, 0}, Case{44100, 54, 56}, Case{48000, 39, 238}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.rate << " Hz, divisor " << c.divisor << " after " << c.before);
    std::vector<SpeakerChange> changes;
    if (c.before) changes = {on(kSecond / 20, c.before), off(kSecond / 5)};
    changes.push_back(on(kSecond / 2, c.divisor));
    changes.push_back(off(kSecond));
    const auto first = sample_at_cycle(kSecond * 2 / 5, c.rate);
    EXPECT_EQ(max_abs(render_timeline(c.rate, changes, first, static_cast<std::size_t>(c.rate))),
              0.0f);
  }
}

// Around a start, an end and a hand-over of a 20 kHz tone, the energy from 0
// to 16 kHz stays 100 dB below the steady tone's energy in the same window.
TEST(ToneRenderer, TransitionsOfA20kHzToneLeaveTheBandBelow16kHzClear) {
  const Cycles t = kSecond;  // the transition
  struct Case {
    const char* name;
    std::vector<SpeakerChange> changes;
  };
  const std::vector<Case> cases{
      {"start", {on(t, 59)}},
      {"end", {on(t / 4, 59), off(t)}},
      {"hand-over up", {on(t / 4, 59), on(t, 56)}},
      {"hand-over down", {on(t / 4, 59), on(t, 60)}},
      {"short tone", {on(t, 59), off(t + 2048 * 3)}},
  };
  for (int rate : {96000, 48000, 44100}) {
    const std::size_t n = rate == 96000 ? 16384 : 8192;
    const auto around = sample_at_cycle(t, rate) - static_cast<std::int64_t>(n / 2);
    const auto steady = render_timeline(rate, {on(0, 59)}, rate / 4, n);
    const double tone =
        host::audio::windowed_spectrum(steady, 0, n, rate).band_power(0, rate / 2.0);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << c.name);
      const auto x = render_timeline(rate, c.changes, around, n);
      const double low = host::audio::windowed_spectrum(x, 0, n, rate).band_power(0, 16000);
      EXPECT_LE(db(low / tone), -100.0);
    }
  }
}

// Level in windows of `width` samples.
std::vector<double> rms_windows(const std::vector<float>& x, std::size_t width) {
  std::vector<double> out;
  for (std::size_t i = 0; i + width <= x.size(); i += width / 4) {
    double sum = 0;
    for (std::size_t j = i; j < i + width; ++j) sum += static_cast<double>(x[j]) * x[j];
    out.push_back(std::sqrt(sum / static_cast<double>(width)));
  }
  return out;
}

// A hand-over glides to the new pitch: the level holds between the two
// tones' own levels all the way through, and no sample rises above the peak.
TEST(ToneRenderer, AHandOverKeepsTheLevel) {
  struct Case {
    int rate;
    std::uint32_t from, to;
  };
  for (const Case c : {Case{96000, 59, 56}, Case{96000, 59, 60}, Case{48000, 59, 56},
                       Case{96000, 289, 279}, Case{96000, 1491, 238}, Case{44100, 238, 1491}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.from << " to " << c.to);
    const Cycles t = kSecond / 2;
    const std::vector<SpeakerChange> changes{on(0, c.from), on(t, c.to)};
    const auto at = sample_at_cycle(t, c.rate);
    const std::size_t width = static_cast<std::size_t>(c.rate / 100);  // 10 ms
    const auto before =
        rms_windows(render_timeline(c.rate, changes, at - c.rate / 5, width), width);
    const auto after = rms_windows(render_timeline(c.rate, changes, at + c.rate / 5, width), width);
    const auto through = render_timeline(c.rate, changes, at - c.rate / 50, c.rate / 20);
    const double low = std::min(before[0], after[0]) * 0.995;
    const double high = std::max(before[0], after[0]) * 1.005;
    for (double level : rms_windows(through, width)) {
      EXPECT_GE(level, low);
      EXPECT_LE(level, high);
    }
    EXPECT_LE(max_abs(through), kDefaultPeak * (1 + 1e-6));
  }
}

// Half-level crossings of an envelope, interpolated to a fraction of a sample.
std::vector<double> half_level_crossings(const std::vector<double>& e, double half) {
  std::vector<double> out;
  for (std::size_t i = 1; i < e.size(); ++i) {
    if ((e[i - 1] < half) != (e[i] < half)) {
      out.push_back(static_cast<double>(i - 1) + (half - e[i - 1]) / (e[i] - e[i - 1]));
    }
  }
  return out;
}

// A tone starts half way up its ramp at its stamp plus half a ramp, ends half
// way down the same time after its end stamp, and its envelope's area is its
// length: all to within a sample of the length in cycles.
TEST(ToneRenderer, ToneLengthsAreExactToOneSample) {
  const Cycles fast_tick = 2048;
  struct Tone {
    double start, length;  // cycles
  };
  const Cycles t = kSecond / 5;
  const std::vector<std::pair<Cycles, Cycles>> stamps{{t, testing_support::kTestToneCycles},
                                                      {t + 1700 * fast_tick, 128 * fast_tick},
                                                      {t + 1900 * fast_tick, 5 * fast_tick},
                                                      {t + 2000 * fast_tick, 1}};
  std::vector<SpeakerChange> changes;
  std::vector<Tone> tones;
  for (const auto& [start, length] : stamps) {
    changes.push_back(on(start, 59));
    changes.push_back(off(start + length));
    tones.push_back({static_cast<double>(start), static_cast<double>(length)});
  }
  for (int rate : {96000, 48000, 44100}) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz");
    const double per_cycle = rate / kTimerHz;
    const auto end = sample_at_cycle(changes.back().at, rate) + rate / 10;
    const auto x = render_timeline(rate, changes, 0, static_cast<std::size_t>(end));
    const auto e = host::audio::envelope(x);
    const auto crossings = half_level_crossings(e, kDefaultPeak / 2);
    ASSERT_GE(crossings.size(), 4u);
    const double half_ramp = rate * host::kRampSeconds / 2;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(crossings[2 * i], tones[i].start * per_cycle + half_ramp, 1.0);
      EXPECT_NEAR(crossings[2 * i + 1], (tones[i].start + tones[i].length) * per_cycle + half_ramp,
                  1.0);
    }
    for (const Tone& tone : tones) {
      const auto from = static_cast<std::size_t>(tone.start * per_cycle);
      const auto to = from + static_cast<std::size_t>(tone.length * per_cycle + 2 * half_ramp + 4);
      double area = 0;
      for (std::size_t i = from; i < to; ++i) area += e[i];
      EXPECT_NEAR(area / kDefaultPeak, tone.length * per_cycle, 1.0) << "tone at " << tone.start;
    }
  }
}

// The samples do not depend on how the caller slices the rendering, and a
// change placed on the same sample as the last queued one replaces it.
TEST(ToneRenderer, RenderingInPiecesGivesTheSameSamples) {
  using host::ToneChange;
  const std::vector<ToneChange> changes{{1000, true, 59},  {5000, true, 1491}, {9000, false, 0},
                                        {9100, true, 289}, {9100, false, 0},   {20000, true, 238},
                                        {30000, false, 0}};
  auto render = [&](auto piece) {
    host::ToneRenderer renderer(48000);
    for (const ToneChange& c : changes) EXPECT_TRUE(renderer.push(c));
    std::vector<float> out(40000);
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t n = std::min(piece(), out.size() - done);
      renderer.render(out.data() + done, n);
      done += n;
    }
    EXPECT_TRUE(renderer.quiet());
    return out;
  };
  std::mt19937 random(7);
  const auto whole = render([] { return std::size_t{40000}; });
  EXPECT_EQ(whole, render([&] { return std::size_t{1} + random() % 700; }));
  // The tone at 9100 was replaced by silence before it started.
  EXPECT_EQ(max_abs({whole.begin() + 9000 + 960, whole.begin() + 20000}), 0.0f);
}

// A copy of the renderer (the sound card keeps several, and goes back to
// one to render again) shares the period tables, of which only the last few
// pitches stay: the copy still renders its own pitch once the original has
// played others in the meantime.
TEST(ToneRenderer, ACopyRendersItsPitchAfterOthersHaveTakenTheTables) {
  host::ToneRenderer original(96000);
  original.push({0, true, 238});
  std::vector<float> first(5000), copied(5000), expected(10000);
  original.render(first.data(), first.size());
  host::ToneRenderer copy = original;
  std::vector<float> other(2000);
  for (std::uint32_t d : {1491u, 1193u, 2386u, 1909u, 9545u}) {
    original.push({original.position(), true, d});
    original.render(other.data(), other.size());
  }
  copy.render(copied.data(), copied.size());
  host::ToneRenderer alone(96000);
  alone.push({0, true, 238});
  alone.render(expected.data(), expected.size());
  EXPECT_EQ(copied, std::vector<float>(expected.begin() + 5000, expected.end()));
}

}  // namespace

namespace {

using host::ToneChange;
using host::ToneRenderer;

std::vector<float> render(ToneRenderer& r, std::size_t n) {
  std::vector<float> out(n);
  r.render(out.data(), n);
  return out;
}

}  // namespace

// A hand-over placed past the samples rendered so far plays what was
// queued before it and ramps out there as an end would, dropping what was
// queued from there on; one placed at a sample already rendered ramps out
// at once.
TEST(ToneRenderer, AHandOverAtALaterSampleEndsThereAsAnEndWould) {
  constexpr int kRate = 48000;
  constexpr std::int64_t kRendered = 4800, kAt = 9600;
  ToneRenderer ended(kRate), handed(kRate);
  for (ToneRenderer* r : {&ended, &handed}) {
    r->push(ToneChange{0, true, 238});
    r->push(ToneChange{kAt - 960, true, 170});
  }
  ended.push(ToneChange{kAt, false, 0});
  handed.push(ToneChange{kAt + 480, true, 289});
  std::vector<float> want = render(ended, kRate / 4);
  std::vector<float> got = render(handed, kRendered);
  handed.hand_over_at(kAt);
  const std::vector<float> rest = render(handed, kRate / 4 - kRendered);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, want);
  EXPECT_TRUE(handed.quiet());

  ToneRenderer now(kRate), past(kRate);
  for (ToneRenderer* r : {&now, &past}) {
    r->push(ToneChange{0, true, 238});
    render(*r, kRendered);
  }
  now.hand_over();
  past.hand_over_at(kRendered - 100);
  EXPECT_EQ(render(past, kRate / 10), render(now, kRate / 10));
}
