// Whole-program scenarios of the name entry, the result line and running again.

#include <gtest/gtest.h>

#include "machine/keyboard.h"
#include "support/keys.h"
#include "support/listener.h"
#include "support/rig.h"
#include "support/test_tone.h"

namespace {

using machine::key_word;
using testing_support::Answer;
using testing_support::attribute_at;
using testing_support::blank_row;
using testing_support::ListenerRig;
using testing_support::row_text;
using testing_support::tones_of;

using testing_support::kEnter;
const std::uint16_t kY = testing_support::kUpperY;
const std::uint16_t kN = testing_support::kUpperN;

// A full screen row, blank but for `s`, which starts at the 0-based offset `at`. A start of 17
// puts the text at screen column 18. The row keeps its width only while `s` ends within it.
std::string padded(const std::string& s, std::size_t at = 0) {
  std::string row = blank_row();
  row.replace(at, s.size(), s);
  return row;
}

// The listener answers no tone, so the limit comes out at 4000 Hz, one coarse step of 1000 Hz
// below the first tone of 5000 Hz.
TEST(ResultTest, FirstRoundShowsTheNameAndLimitThenAsksToRunAgain) {
  ListenerRig rig("Ann");
  bool looked = false;
  rig.listener.also([&](machine::Machine& m) {
    // The video's cursor rows count from 0 and row_text's rows from 1, so 15 here is screen row
    // 16, the row after the prompt. `looked` keeps the checks to one pass.
    if (looked || m.video().cursor_row() != 15) return;  // the prompt is up
    looked = true;
    EXPECT_EQ(row_text(m, 3), padded("What is your first name? Ann", 17));
    // The question's 25 characters fill columns 18 to 42, so column 43 holds the first letter of
    // the typed name.
    EXPECT_EQ(attribute_at(m, 3, 43), 0x0A);
    EXPECT_EQ(row_text(m, 12), padded("Ann, your upper hearing limit is  4000 hertz ", 14));
    // The result line has 45 characters from column 15 on, which ends it at column 59.
    for (int column = 15; column <= 59; ++column) EXPECT_EQ(attribute_at(m, 12, column), 0x0A);
    EXPECT_EQ(row_text(m, 15), padded(" Run this program again (Y/N)?", 19));
    EXPECT_EQ(attribute_at(m, 15, 49), 0x0A);
    EXPECT_EQ(m.video().cursor_column(), 0);
    EXPECT_TRUE(m.video().cursor_shape().hidden());
  });
  EXPECT_EQ(rig.run(), 0);
  // Without this the test would pass even if the prompt never came up and no check above had run.
  EXPECT_TRUE(looked);
  EXPECT_EQ(rig.session().first_name, core::Text("Ann"));
  // The end at step 310: an empty screen and the cursor at row 2, column 1.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(row_text(rig.machine, row), blank_row()) << row;
  EXPECT_EQ(rig.machine.video().cursor_row(), 1);
  EXPECT_EQ(rig.machine.video().cursor_column(), 0);
  EXPECT_FALSE(rig.machine.video().cursor_shape().hidden());
}

TEST(ResultTest, RunningAgainKeepsTheNameAndStepsAndSetsTheHeardIndicesAfresh) {
  ListenerRig rig("Bo");
  // Y after round 1 starts round 2, and N after round 2 ends the program.
  rig.listener.run_again_with({kY, kN});
  // Round 1: 5000 Hz not heard, Y at 4125 Hz, nothing at 4250 Hz: 4125.
  rig.listener.answer(2, Answer{{kY}, 0.3});
  // Round 2 starts at tone 4 and acknowledges all 26 coarse tones, so the
  // coarse stage ends at 30000 Hz; its first fine tone, 30125 Hz, sounds as
  // 30000 Hz does (divisor 39) and joins it, and is not answered.
  for (int n = 4; n <= 29; ++n) rig.listener.answer(n, Answer{{kEnter}, 0.3});
  std::vector<std::string> round_two_rows;
  rig.listener.also([&](machine::Machine& m) {
    // Round 2 begins with tone 4, so tone 12 is its ninth coarse tone and the screen is taken well
    // inside that round. The test for empty keeps it to one copy.
    if (tones_of(m).size() == 12 && round_two_rows.empty()) {
      for (int row = 1; row <= 25; ++row) round_two_rows.push_back(row_text(m, row));
    }
  });
  EXPECT_EQ(rig.run(), 0);
  const auto tones = tones_of(rig.machine);
  // Stops the test here on a wrong count, since the lines below index up to tone 29. That is 3
  // tones of round 1 and 26 of round 2, with the joined fine tone not counted apart.
  ASSERT_EQ(tones.size(), 29u);
  EXPECT_EQ(tones[3].divisor, 238u) << "round 2 enters at step 150 (5000 Hz)";
  EXPECT_EQ(tones[28].divisor, 39u) << "30000 Hz, then 30125 Hz without a change";
  EXPECT_EQ(tones[28].end - tones[28].start, 2 * testing_support::kTestToneCycles);
  EXPECT_EQ(rig.session().first_name, core::Text("Bo"));
  EXPECT_EQ(rig.session().coarse_step_hz, 1000);
  // The index counts steps of 1000 Hz from 0, not from the first tone: 30 times 1000 is the limit
  // of 30000.
  EXPECT_EQ(rig.session().heard_coarse_index, 30);
  // Round 1 ended one fine step of 125 Hz above 4000, so an index carried over would be 1 and
  // would raise the limit to 30125.
  EXPECT_EQ(rig.session().heard_fine_index, 0) << "not round 1's 1";
  EXPECT_EQ(rig.session().limit_hz, 30000);
  ASSERT_EQ(round_two_rows.size(), 25u);
  for (const auto& row : round_two_rows) EXPECT_EQ(row, blank_row()) << "nothing shown in round 2";
}

TEST(ResultTest, LongNameCarriesTheResultIntoTheRunAgainRow) {
  const std::string name(190, 'n');
  ListenerRig rig(name);
  bool looked = false;
  rig.listener.also([&](machine::Machine& m) {
    if (looked || m.video().cursor_row() != 15) return;
    looked = true;
    // From column 15 on, row 12 has room for 66 letters and row 13 takes 80, which leaves 44 of
    // the 190 for row 14. The 36 characters after the name then fill row 14 exactly and push
    // "hertz " to row 15.
    EXPECT_EQ(row_text(m, 12), std::string(14, ' ') + std::string(66, 'n'));
    EXPECT_EQ(row_text(m, 13), std::string(80, 'n'));
    EXPECT_EQ(row_text(m, 14), std::string(44, 'n') + ", your upper hearing limit is  4000 ");
    // The prompt is put at column 20 of the same row without clearing it, so "hertz" stays visible
    // to its left.
    EXPECT_EQ(row_text(m, 15), padded("hertz ").replace(19, 30, " Run this program again (Y/N)?"));
  });
  EXPECT_EQ(rig.run(), 0);
  EXPECT_TRUE(looked);
}

}  // namespace
