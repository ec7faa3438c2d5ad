// Whole runs on the simulated host with the results file: a scripted
// listener, and the lines that the run adds to the results file.

#include "app/cli/results_writer.h"

#include <gtest/gtest.h>

#include "support/listener.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Answer;
using testing_support::file_text;
using testing_support::ListenerRig;
using testing_support::row_text;
using testing_support::TempDir;

const std::string kHeader =
    "time,name,ear,limit_hz,output,rate_hz,level_dbfs,volume_db,ceiling_hz,false_presses,"
    "procedure,seed,output_changed\n";
const std::string kTime = "2026-12-22T10:44:19+01:00";

// The limit as the result line on row 12 shows it.
std::string shown_limit(const machine::Machine& m) {
  const std::string row = row_text(m, 12);
  const std::size_t end = row.find(" hertz");
  const std::size_t begin = row.find_last_of(' ', end - 1) + 1;
  return row.substr(begin, end - begin);
}

// A run in which the listener types `typed`, hears the first tone (5000 Hz)
// and nothing more, runs the test again and hears nothing. Returns the
// results file and the limits that the result lines showed.
std::pair<std::string, std::vector<std::string>> recorded_run(const std::string& typed) {
  TempDir dir;
  const std::string path = dir.path() + "/quorvantelidaskope/results.csv";
  app::ResultsWriter writer(path, {app::Ear::Left, -30.5, "USB headset", 96000},
                            [] { return kTime; });
  writer.set_volume_source([] { return -18.0618; });
  ListenerRig rig(typed);
  rig.machine.set_speaker_output_rate(96000);
  rig.listener.answer(1, Answer{{testing_support::kEnter}, 0.5});
  rig.listener.run_again_with({testing_support::kUpperY, testing_support::kUpperN});
  std::vector<std::string> shown;
  rig.program.set_result_observer([&](const lifecycle::TestResult& result) {
    // Called once the result line is up, before the run-again prompt.
    EXPECT_EQ(row_text(rig.machine, 15), testing_support::blank_row());
    shown.push_back(shown_limit(rig.machine));
    writer.add(result);
  });
  EXPECT_EQ(rig.run(), 0);
  writer.write_pending();
  EXPECT_EQ(writer.failure(), "");
  return {file_text(path), shown};
}

TEST(ResultsWriterTest, EachRoundAddsItsResultAsTheScreenShowsIt) {
  // The name as the line editor takes it: code page 437's e with diaeresis
  // becomes UTF-8; a comma can only be typed inside quotes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Zo\x89 \"Z\"", "\"Zo\xc3\xab \"\"Z\"\"\""},
      {"\"Lee, Jr\"", "\"Lee, Jr\""},
      // Ctrl-G rings the bell on the result line and takes no cell there.
      {"A\x07nn", "Ann"},
      {"=1+1", "\"'=1+1\""},
  };
  for (const auto& [typed, field] : cases) {
    const auto [file, shown] = recorded_run(typed);
    ASSERT_EQ(shown, (std::vector<std::string>{"5000", "4000"})) << typed;
    std::string expected = kHeader;
    for (const char* limit : {"5000", "4000"}) {
      expected.append(kTime).append(",").append(field).append(",left,").append(limit);
      expected.append(",USB headset,96000,-30.5,-18.06,31400,0,described,,0\n");
    }
    EXPECT_EQ(file, expected) << typed;
  }
}

TEST(ResultsWriterTest, AFileThatCannotBeWrittenCostsTheRunNothing) {
  TempDir dir;
  std::ofstream(dir.path() + "/blocked") << "a file where the directory should be";
  app::ResultsWriter writer(host::results::ResultsPlace(
                                dir.path() + "/blocked/quorvantelidaskope/results.csv", dir.path()),
                            {app::Ear::Both, -12, "default", 48000}, [] { return kTime; });
  ListenerRig unrecorded("Ann");
  ListenerRig recorded("Ann");
  recorded.program.set_result_observer(writer.observer());
  EXPECT_EQ(unrecorded.run(), 0);
  EXPECT_EQ(recorded.run(), 0);
  EXPECT_EQ(recorded.machine.speaker_changes(), unrecorded.machine.speaker_changes());
  EXPECT_EQ(recorded.machine.now(), unrecorded.machine.now());
  writer.write_pending();
  EXPECT_EQ(writer.failure(), "the result was not recorded: could not create the directory " +
                                  dir.path() + "/blocked/quorvantelidaskope (Not a directory).");
}

}  // namespace
