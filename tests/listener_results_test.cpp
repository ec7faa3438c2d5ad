// Whole runs in virtual time with listeners who answer as they hear, on
// outputs of given rates: the result line, the notes under it and what
// the result tells its record.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cli/results_writer.h"
#include "host/results/results_file.h"
#include "support/keys.h"
#include "support/listener.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Answer;
using testing_support::AnswerRule;
using testing_support::HeardTone;
using testing_support::kEnter;
using testing_support::row_text;

// Hears every sounding pitch up to `limit_hz` and answers it with `key`
// after `quick` seconds, or after `slow` from `slow_from_hz` up.
AnswerRule hears_to(double limit_hz, std::uint16_t key = kEnter, double quick = 0.5,
                    double slow_from_hz = 1e9, double slow = 0.5) {
  return [=](const HeardTone& t) -> std::optional<Answer> {
    if (!t.sounds || t.pitch_hz > limit_hz) return std::nullopt;
    return Answer{{key}, t.pitch_hz >= slow_from_hz ? slow : quick};
  };
}

// Presses Enter for every tone, heard or not.
AnswerRule guesses() {
  return [](const HeardTone&) { return Answer{{kEnter}, 0.6}; };
}

struct Row {
  const char* name;
  int rate;
  AnswerRule listener;             // or none: Enter every 2.1 s from 1.5 s on, whatever sounds
  std::string limit;               // as the result line shows it
  std::vector<std::string> notes;  // the rows under it
  int false_presses;
  int ceiling_hz;
  bool ended_at_ceiling;
  std::optional<std::uint64_t> careful_seed = std::nullopt;
  int silent_intervals = 0;  // careful only
};

struct Outcome {
  std::string result_row;
  std::vector<std::string> note_rows;
  lifecycle::TestResult told;
  host::results::ResultRow recorded;
};

Outcome run(const Row& row) {
  const testing_support::TempDir dir;
  const std::string path = dir.path() + "/results.csv";
  app::ResultsWriter writer(path, {app::Ear::Both, -12, "default", row.rate},
                            [] { return std::string("2026-12-25T08:00:00+00:00"); });
  testing_support::ListenerRig rig("Ann");
  rig.machine.set_speaker_output_rate(row.rate);
  if (row.careful_seed) rig.program.use_careful(*row.careful_seed);
  if (row.listener) {
    rig.listener.answer_by(rig.program.services().tones, row.listener);
  } else {
    for (double at = 1.5; at < 590; at += 2.1)
      rig.host.key_at(host::cycles_for_seconds(at), kEnter);
  }
  Outcome out;
  rig.program.set_result_observer([&](const lifecycle::TestResult& told) {
    out.told = told;
    writer.add(told);
    out.result_row = row_text(rig.machine, 12);
    for (int r = 13; r <= 24 && row_text(rig.machine, r).find(" Run this") == std::string::npos;
         ++r) {
      const std::string text = row_text(rig.machine, r);
      const std::size_t end = text.find_last_not_of(' ');
      if (end != std::string::npos) out.note_rows.push_back(text.substr(14, end - 13));
    }
  });
  EXPECT_EQ(rig.run(), 0) << row.name;
  writer.write_pending();  // as the host does once the result is on the screen
  const auto read = host::results::parse_results(testing_support::file_text(path));
  EXPECT_EQ(read.records.size(), 1u) << row.name;
  if (!read.records.empty()) out.recorded = read.records[0];
  return out;
}

const std::string kFalse2a = "2 of the tones you acknowledged could not sound on this output;";
const std::string kFalse2b = "this result is not reliable.";

// A guesser in the careful procedure answers gaps and catches: the note
// counts them against every silent interval presented.
void expect_guesses_found(const Outcome& out) {
  EXPECT_TRUE(out.told.careful);
  EXPECT_EQ(out.recorded.false_presses, std::to_string(out.told.false_presses));
  EXPECT_EQ(out.recorded.procedure, "careful");
  EXPECT_GT(out.told.false_presses, 3);
  EXPECT_GT(out.told.silent_intervals, out.told.false_presses);
  ASSERT_FALSE(out.note_rows.empty());
  EXPECT_EQ(out.note_rows[0], std::to_string(out.told.false_presses) + " of " +
                                  std::to_string(out.told.silent_intervals) +
                                  " silent intervals were answered; this result is not");
  EXPECT_EQ(out.note_rows[1], "reliable.");
}

TEST(ListenerResultsTest, EachListenerGetsTheirLimitAndTheNotesThatApply) {
  const Row rows[] = {
      // 16500 Hz sounds at 16572 (divisor 72), 16625 at 16805.
      {"hears to 16580, presses Enter only", 48000, hears_to(16580), "16500", {}, 0, 23864, false},
      {"hears to 16580, 2.4 s late from 14000 after quick answers",
       48000,
       hears_to(16580, kEnter, 0.55, 14000, 2.4),
       "16500",
       {},
       0,
       23864,
       false},
      {"hears everything at 96 kHz", 96000, hears_to(1e9), "30875", {}, 0, 31400, false},
      {"a guesser at 48 kHz: 24000 and 23875 Hz are false presses",
       48000,
       guesses(),
       "23750",
       {kFalse2a, kFalse2b, "This output cannot sound tones above 23864 hertz; your limit may",
        "be higher."},
       2,
       23864,
       true},
      {"hears to 23000 at 44.1 kHz: the search ends at 21750, which cannot sound",
       44100,
       hears_to(23000),
       "21625",
       {"This output cannot sound tones above 21694 hertz; your limit may", "be higher."},
       0,
       21694,
       true},
      {"a rate not known: every pitch counts as sounded", 0, guesses(), "30875", {}, 0, 0, false},
      // Careful: the limit is the pitch that sounded, 16500 Hz's 16572.
      {"careful, hears to 16580: the limit confirmed",
       48000,
       hears_to(16580),
       "16572",
       {},
       0,
       23864,
       false,
       7,
       0},
      {"careful, a guesser pressing every 2.1 s", 48000, nullptr, "", {}, -1, 23864, false, 7, -1},
  };
  for (const Row& row : rows) {
    const Outcome out = run(row);
    if (row.false_presses < 0) {  // a guesser: whatever the limit, the note says what they did
      expect_guesses_found(out);
      continue;
    }
    EXPECT_EQ(out.result_row.substr(14, 45), "Ann, your upper hearing limit is " +
                                                 std::string(5 - row.limit.size(), ' ') +
                                                 row.limit + " hertz ")
        << row.name;
    EXPECT_EQ(out.note_rows, row.notes) << row.name;
    EXPECT_EQ(out.told.limit, row.limit) << row.name;
    EXPECT_EQ(out.told.false_presses, row.false_presses) << row.name;
    EXPECT_EQ(out.told.ceiling_hz, row.ceiling_hz) << row.name;
    EXPECT_EQ(out.told.ended_at_ceiling, row.ended_at_ceiling) << row.name;
    EXPECT_EQ(out.told.careful, row.careful_seed.has_value()) << row.name;
    EXPECT_EQ(out.told.seed, row.careful_seed.value_or(0)) << row.name;
    if (row.careful_seed) {
      EXPECT_GT(out.told.silent_intervals, 10) << row.name;
    }
    // The record holds what the line and the notes say.
    const host::results::ResultRow& r = out.recorded;
    EXPECT_EQ(r.limit_hz, row.limit) << row.name;
    EXPECT_EQ(r.ceiling_hz, row.ceiling_hz > 0 ? std::to_string(row.ceiling_hz) : "") << row.name;
    EXPECT_EQ(r.false_presses, std::to_string(row.false_presses)) << row.name;
    EXPECT_EQ(r.procedure, row.careful_seed ? "careful" : "described") << row.name;
    EXPECT_EQ(r.seed, row.careful_seed ? std::to_string(*row.careful_seed) : "") << row.name;
    EXPECT_EQ(r.output_changed, "0") << row.name;
    EXPECT_FALSE(out.told.output_changed) << row.name;
  }
}

// The output changes during the first run (as the host tells the machine
// when the server moves the stream): that run says so under its result and
// in its record; the second, played on one output, says neither.
TEST(ListenerResultsTest, AChangedOutputIsTheResultOfItsOwnRunOnly) {
  const testing_support::TempDir dir;
  const std::string path = dir.path() + "/results.csv";
  app::ResultsWriter writer(path, {app::Ear::Both, -12, "default", 48000},
                            [] { return std::string("2026-12-25T08:00:00+00:00"); });
  testing_support::ListenerRig rig("Ann");
  rig.machine.set_speaker_output_rate(48000);
  rig.listener.answer_by(rig.program.services().tones, hears_to(16580));
  rig.listener.run_again_with({testing_support::kLowerY, 0x316E});
  bool moved = false;
  rig.listener.also([&](machine::Machine& m) {
    if (moved || !m.speaker().sounding) return;
    moved = true;
    m.set_speaker_output_changed(true);
  });
  std::vector<std::string> notes;
  rig.program.set_result_observer([&](const lifecycle::TestResult& told) {
    writer.add(told);
    writer.write_pending();
    notes.push_back(row_text(rig.machine, 13).substr(14, 41));
  });
  EXPECT_EQ(rig.run(), 0);
  const auto read = host::results::parse_results(testing_support::file_text(path));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].output_changed, "1");
  EXPECT_EQ(read.records[1].output_changed, "0");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "The sound output changed during the test;");
  EXPECT_EQ(notes[1], testing_support::blank_row(41));
}

// Notes move the run-again prompt down to the second row after them; the
// listener still finds it, and the run ends.
TEST(ListenerResultsTest, ThePromptStandsBelowTheNotes) {
  testing_support::ListenerRig rig("Ann");
  rig.machine.set_speaker_output_rate(48000);
  rig.listener.answer_by(rig.program.services().tones, guesses());
  bool looked = false;
  rig.listener.also([&](machine::Machine& m) {
    if (looked || m.video().cursor_row() != 18) return;
    looked = true;
    // The notes fill rows 13 to 16; the prompt stands on row 18.
    EXPECT_EQ(row_text(m, 18).substr(19, 30), " Run this program again (Y/N)?");
    EXPECT_EQ(row_text(m, 17), testing_support::blank_row());
  });
  EXPECT_EQ(rig.run(), 0);
  EXPECT_TRUE(looked);
}

}  // namespace
