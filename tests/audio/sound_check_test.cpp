// The sound check's measurement, on the tone sequence rendered offline as
// an output would play it: the top pitch each rate can sound, the pitches
// above it silent, and an output that resamples without filtering found
// out by its aliases.

#include "app/cli/sound_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/cli/results_writer.h"
#include "app/cli/sound_choice.h"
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
    EXPECT_EQ(row(report, c.last_ok_request).verdict, app::Verdict::Ok) << c.rate;
    EXPECT_NEAR(row(report, c.last_ok_request).level_db, 0.0, 0.1) << c.rate;
    EXPECT_LT(row(report, c.last_ok_request).other_db, -120) << c.rate;
    if (c.rate != 96000) {
      EXPECT_EQ(app::verdict_text(row(report, c.first_silent), c.rate),
                "silent: above this output's limit of " + std::to_string(c.rate / 2) + " Hz");
    }
  }
}

// The tones as quiet as the listener may make them: the lowest --level on
// an output turned down by 6 dB (about -46 dBFS), and on one turned down by
// 40 dB. Each pitch that the output can sound is still found, at the level
// of the first.
TEST(SoundCheck, AQuietOutputSoundsTheSamePitches) {
  const auto probes = app::search_probes();
  const auto changes = app::probe_sequence(app::distinct_divisors(probes), kStart);
  const auto samples = static_cast<std::size_t>(
      (static_cast<double>(changes.back().at) / machine::kCyclesPerSecond + 0.3) * 48000);
  for (double volume_db : {-6.0, -40.0}) {
    const double peak = app::peak_for(app::kLowestLevel) * std::pow(10.0, volume_db / 20);
    const auto quiet = audio_test::render_timeline(48000, changes, 0, samples, peak);
    const CheckReport report = app::measure_probes(quiet, 48000, probes);
    EXPECT_EQ(report.top_hz, 23864) << volume_db;
    EXPECT_EQ(row(report, 5000).verdict, app::Verdict::Ok) << volume_db;
    EXPECT_NEAR(row(report, 23500).level_db, 0.0, 0.1) << volume_db;
  }
}

// A 96 kHz stream taken to 48 kHz by dropping every other sample, as an
// output that resamples without a filter would: pitches above 24 kHz fold
// back, and where they land in the band a listener hears the check says
// so; where they land above 20 kHz nobody hears them.
TEST(SoundCheck, AnOutputThatFoldsHighTonesBackIsFoundDistorted) {
  const auto probes = app::search_probes();
  const std::vector<float> high = played(96000, probes);
  std::vector<float> low;
  for (std::size_t i = 0; i < high.size(); i += 2) low.push_back(high[i]);
  const CheckReport report = app::measure_probes(low, 48000, probes);
  EXPECT_EQ(row(report, 30000).verdict, app::Verdict::Distorted) << "30594 Hz folds to 17406";
  EXPECT_EQ(row(report, 25000).verdict, app::Verdict::AboveLimit) << "25387 Hz folds to 22613";
  EXPECT_EQ(row(report, 5000).verdict, app::Verdict::Distorted) << "its 7th harmonic folds back";
}

// The verdicts' edges, as a listener would judge them.
TEST(SoundCheck, VerdictsAsAListenerHears) {
  using app::Verdict;
  struct Case {
    double level, other;
    std::uint32_t divisor;  // 238: 5013 Hz; 49: 24351 Hz
    int rate;
    Verdict verdict;
    const char* text;
  };
  for (const Case c : {Case{0, -50.5, 238, 48000, Verdict::Ok, "ok"},
                       Case{-2.9, -60, 238, 48000, Verdict::Ok, "ok"},
                       Case{-3.0, -60, 238, 48000, Verdict::Weaker, "weaker by 3 dB"},
                       Case{-10, -60.5, 238, 48000, Verdict::Weaker, "weaker by 10 dB"},
                       Case{-10, -59.5, 238, 48000, Verdict::Distorted, "distorted"},
                       Case{0, -49.5, 238, 48000, Verdict::Distorted, "distorted"},
                       Case{-61, -200, 238, 48000, Verdict::Silent, "silent"},
                       Case{-200, -51, 49, 48000, Verdict::AboveLimit,
                            "silent: above this output's limit of 24000 Hz"},
                       Case{-200, -49, 49, 48000, Verdict::Distorted, "distorted"},
                       Case{0, -200, 49, 96000, Verdict::Ok, "ok"}}) {
    const Verdict v = app::judge(c.level, c.other, c.divisor, c.rate);
    EXPECT_EQ(v, c.verdict) << c.text << " " << c.level << " " << c.other;
    app::ProbeResult row{{0, c.divisor}, 0, c.level, c.other, v};
    EXPECT_EQ(app::verdict_text(row, c.rate), c.text);
  }
}

}  // namespace

// The levels of --level as the sound card's peak, and the whole probe
// sequence at the loudest of them: every pitch the test can play, at
// every usual rate, stays at or below that peak, so nothing ever clips.
TEST(SoundLevel, TheLoudestLevelNeverClips) {
  EXPECT_DOUBLE_EQ(app::peak_for(-12), host::kDefaultPeak);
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

namespace {

std::string printed(const app::CheckReport& report, const app::CheckContext& context) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  app::print_check(report, "out", context, out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

std::string line_of(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// The last lines: a Bluetooth output said, a faster output suggested to a
// slower one only, the volume as the server reports it or its absence; and
// the rows above 0.45 of the rate marked, the note under them.
TEST(SoundCheck, TheLastLinesSayWhatTheServerReports) {
  const auto probes = app::search_probes();
  const CheckReport at48 = app::measure_probes(played(48000, probes), 48000, probes);
  const std::string plain = printed(at48, {});
  EXPECT_EQ(plain.find("Bluetooth"), std::string::npos);
  EXPECT_EQ(plain.find("choose an output"), std::string::npos);
  EXPECT_NE(plain.find("\nThe output reports no volume.\n"), std::string::npos);
  // 21250 Hz sounds at 21307, below 0.45 of the rate; 21375 Hz at 21694, above.
  EXPECT_EQ(line_of(plain, "    21250 ").substr(33), "ok");
  EXPECT_EQ(line_of(plain, "    21375 ").substr(33), "ok *");
  EXPECT_NE(plain.find("* Above 21600 Hz, 0.45 times the rate"), std::string::npos);
  const std::string told = printed(at48, {-18.0618, true, "usb96", 96000});
  EXPECT_NE(told.find("This output is a Bluetooth device: its radio link's codec may cut high"),
            std::string::npos);
  EXPECT_NE(told.find("For higher tones, choose an output at 96000 Hz: --output usb96\n"),
            std::string::npos);
  EXPECT_NE(told.find("The output's volume, with this program's stream, is -18.06 dB.\n"),
            std::string::npos);
  const CheckReport at96 = app::measure_probes(played(96000, probes), 96000, probes);
  const std::string fast =
      printed(at96, {-std::numeric_limits<double>::infinity(), false, "usb96", 96000});
  EXPECT_EQ(fast.find("choose an output"), std::string::npos);
  EXPECT_EQ(fast.find(" *\n"), std::string::npos) << "0.45 of 96000 is above every pitch";
  EXPECT_NE(fast.find("is -inf dB.\n"), std::string::npos);
}

}  // namespace

// A level a hair below the 5000 Hz tone's reads as no loss: the table and
// the volume print 0, never "-0.0", while a real loss keeps its minus.
TEST(SoundCheck, AFigureThatRoundsToZeroHasNoMinus) {
  struct Case {
    double db;
    int places;
    const char* text;
  };
  for (const Case c : {Case{-0.04, 1, "0.0"}, Case{-0.004, 2, "0.00"}, Case{0.0, 1, "0.0"},
                       Case{-0.05, 1, "-0.1"}, Case{-0.006, 2, "-0.01"}, Case{-170.66, 1, "-170.7"},
                       Case{-std::numeric_limits<double>::infinity(), 2, "-inf"}}) {
    EXPECT_EQ(app::decibel_text(c.db, c.places), c.text) << c.db;
  }
  CheckReport report{48000, {app::ProbeResult{{5000, 238}, 5013, -0.004, -170.66}}, 5000};
  report.rows[0].verdict = app::Verdict::Ok;
  EXPECT_EQ(line_of(printed(report, {-0.001, false, "", 0}), "     5000 "),
            "     5000    5013    0.0 -170.7  ok");
  EXPECT_NE(printed(report, {-0.001, false, "", 0}).find("stream, is 0.00 dB.\n"),
            std::string::npos);
}

// The whole check, with every last line said and the pitches above the
// output's limit, fits a terminal of 80 columns: no line wraps.
TEST(SoundCheck, EveryLineFitsEightyColumns) {
  const auto probes = app::search_probes();
  const CheckReport at48 = app::measure_probes(played(48000, probes), 48000, probes);
  const std::string text = printed(at48, {-18.0618, true, "usb96", 96000});
  ASSERT_NE(text.find("silent: above this output's limit of 24000 Hz"), std::string::npos);
  ASSERT_NE(text.find("* Above 21600 Hz"), std::string::npos);
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    EXPECT_LE(end - from, 80U) << text.substr(from, end - from);
  }
}
