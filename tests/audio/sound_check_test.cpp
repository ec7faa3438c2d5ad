// The sound check's measurement, on the tone sequence rendered offline as
// an output would play it: the top pitch each rate can sound, the pitches
// above it silent, and an output that resamples without filtering found
// out by its aliases.

#include "app/main/sound_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/main/sound_choice.h"
#include "render_timeline.h"

namespace {

using app::CheckReport;

constexpr machine::Cycles kStart = machine::kCyclesPerSecond / 4;

std::vector<float> played(int rate, const std::vector<app::Probe>& probes) {
  const auto changes = app::probe_sequence(app::distinct_divisors(probes), kStart);
  const auto samples = static_cast<std::size_t>(
      (static_cast<double>(changes.back().at) / machine::kCyclesPerSecond + 0.3) * rate);
  return audio_test::render_timeline(rate, changes, 0, samples);
}

const app::ProbeResult& row(const CheckReport& report, int requested_hz) {
  for (const auto& r : report.rows) {
    if (r.probe.requested_hz == requested_hz) return r;
  }
  throw std::runtime_error("no row for " + std::to_string(requested_hz));
}

TEST(SoundCheck, ProbesAreTheCoarseStepsAndTheFineStepsAboveFifteenKilohertz) {
  const auto probes = app::search_probes();
  EXPECT_EQ(probes.front().requested_hz, 5000);
  EXPECT_EQ(probes.front().divisor, 238u);
  EXPECT_EQ(probes.back().requested_hz, 30000);
  int below = 0;
  for (const auto& p : probes) below += p.requested_hz < 15000 ? 1 : 0;
  EXPECT_EQ(below, 10) << "only the coarse steps below 15 kHz";
}

TEST(SoundCheck, EachRateSoundsUpToTheLastPitchBelowHalfItsRate) {
  struct Case {
    int rate;
    int top_hz;           // the highest pitch that sounds
    int last_ok_request;  // a request that sounds at it
    int first_silent;     // the next request up, whose pitch cannot sound
  };
  for (const Case c : {Case{48000, 23864, 23500, 24000}, Case{44100, 21694, 21375, 21875},
                       Case{96000, 30594, 30000, 0}}) {
    const auto probes = app::search_probes();
    const CheckReport report = app::measure_probes(played(c.rate, probes), c.rate, probes);
    EXPECT_EQ(report.top_hz, c.top_hz) << c.rate;
    EXPECT_EQ(row(report, c.last_ok_request).verdict, "ok") << c.rate;
    EXPECT_NEAR(row(report, c.last_ok_request).level_db, 0.0, 0.1) << c.rate;
    EXPECT_LT(row(report, c.last_ok_request).other_db, -120) << c.rate;
    if (c.rate != 96000) {
      EXPECT_EQ(row(report, c.first_silent).verdict,
                "silent: above this output's limit of " + std::to_string(c.rate / 2) + " Hz");
    }
  }
}

// A 96 kHz stream taken to 48 kHz by dropping every other sample, as an
// output that resamples without a filter would: the pitches above 24 kHz
// fold back into the band, and the check says so.
TEST(SoundCheck, AnOutputThatFoldsHighTonesBackIsFoundDistorted) {
  const auto probes = app::search_probes();
  const std::vector<float> high = played(96000, probes);
  std::vector<float> low;
  for (std::size_t i = 0; i < high.size(); i += 2) low.push_back(high[i]);
  const CheckReport report = app::measure_probes(low, 48000, probes);
  EXPECT_EQ(row(report, 25000).verdict, "distorted");
  EXPECT_EQ(row(report, 5000).verdict, "distorted") << "its 5th harmonic folds back too";
}

}  // namespace

// The levels of --level as the sound card's peak, and the whole probe
// sequence at the loudest of them: every pitch the test can play, at
// every usual rate, stays at or below that peak, so nothing ever clips.
TEST(SoundLevel, TheLoudestLevelNeverClips) {
  EXPECT_DOUBLE_EQ(app::peak_for(-12), host::audio::kDefaultPeak);
  EXPECT_NEAR(app::peak_for(-6), 0.501187, 1e-6);
  EXPECT_NEAR(app::peak_for(-40), 0.01, 1e-12);
  const double loudest = app::peak_for(app::kHighestLevel);
  const auto probes = app::search_probes();
  const auto changes = app::probe_sequence(app::distinct_divisors(probes), kStart);
  for (int rate : {44100, 48000, 96000}) {
    const auto samples = static_cast<std::size_t>(
        (static_cast<double>(changes.back().at) / machine::kCyclesPerSecond + 0.1) * rate);
    float high = 0;
    for (float v : audio_test::render_timeline(rate, changes, 0, samples, loudest)) {
      high = std::max(high, std::fabs(v));
    }
    EXPECT_LE(high, loudest * (1 + 1e-6)) << rate;
    EXPECT_GT(high, loudest * 0.9) << rate;
  }
}
