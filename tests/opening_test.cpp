// The whole program on the simulated host: the opening screen and step 110.

#include <gtest/gtest.h>

#include "support/keys.h"
#include "support/rig.h"

namespace {

namespace keys = testing_support::keys;
using testing_support::attribute_at;
using testing_support::blank_row;
using testing_support::ProgramRig;
using testing_support::row_text;

// Runs the program up to its wait for the start key, and checks what the screen shows there and
// what is left once a key other than Enter, or Ctrl-Break, has ended it. One table holds the
// expected texts, with rows and columns counted from 1, and expect_opening_screen compares a
// machine's screen with it, during the wait or after the end. Each test builds its own rig and
// plans its input before run().
struct Expected {
  int row, column;
  std::string text;
  std::uint8_t attribute;
};

// A row is split where the attribute changes, and the pieces must meet: row 12's first text has 56
// characters, so the next starts at column 57 and, three cells long, gives way at 60.
const Expected kOpeningScreen[] = {
    {1, 32, "QUORVANTELIDASKOPE", 0x06},
    {3, 36, "by Vexmard", 0x04},
    {6, 1, "      You will hear a tone (or not hear it) depending on your hearing.", 0x07},
    {9, 1, "         Your response will be monitored to control tone frequency.", 0x07},
    {12, 1, "        Indicate that you hear the tone by Pressing the ", 0x07},
    {12, 57, "\x11\xC4\xD9", 0x8F},
    {12, 60, " key ONCE..", 0x07},
    {23, 28, "Press ", 0x06},
    {23, 34, "\x11\xC4\xD9", 0x8F},
    {23, 37, " To Run Program", 0x06},
};

// Checks every cell of the opening screen: the texts and blanks everywhere else.
void expect_opening_screen(const machine::Machine& m) {
  // One element more than there are rows, so that the row number is the index; element 0 stays
  // unused.
  std::string screen[26];
  for (int row = 1; row <= 25; ++row) screen[row] = blank_row();
  for (const auto& e : kOpeningScreen) {
    // Replaces as many blanks as the text has characters, which keeps the row's width. Attributes
    // are compared only under these texts, not in the blank cells.
    screen[e.row].replace(static_cast<std::size_t>(e.column - 1), e.text.size(), e.text);
    for (std::size_t i = 0; i < e.text.size(); ++i) {
      EXPECT_EQ(attribute_at(m, e.row, e.column + static_cast<int>(i)), e.attribute)
          << "row " << e.row << " column " << e.column + static_cast<int>(i);
    }
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(row_text(m, row), screen[row]) << "row " << row;
}

TEST(OpeningTest, DrawsTheOpeningScreenAndWaitsWithCursorHidden) {
  ProgramRig rig;
  bool looked = false;
  rig.host.at(host::cycles_for_seconds(5), [&](machine::Machine& m) {
    expect_opening_screen(m);
    // The machine counts the cursor from 0, the table from 1. The last text starts at column 37
    // and has 15 characters, so the cursor rests just after it, at 52.
    EXPECT_EQ(m.video().cursor_row() + 1, 23);
    EXPECT_EQ(m.video().cursor_column() + 1, 52);
    EXPECT_TRUE(m.video().cursor_shape().hidden());
    looked = true;
    m.key_arrived(keys::kEsc);
  });
  EXPECT_EQ(rig.run(), 0);
  // Without this, a program that ended before the five seconds were up would pass with none of the
  // checks above made.
  EXPECT_TRUE(looked);
}

TEST(OpeningTest, KeysOtherThanEnterEndAtStep110) {
  struct Case {
    const char* name;
    bool early;  // already in the type-ahead buffer at start
    std::uint16_t word;
  };
  const Case cases[] = {
      {"Esc", false, keys::kEsc},
      {"Space", false, keys::kSpace},
      {"early key", true, keys::kLowerQ},
      {"F1", false, keys::kF1},
      {"Ctrl-Enter", false, keys::kCtrlEnter},
      {"Ctrl-C", false, keys::kCtrlC},
  };
  for (const auto& c : cases) {
    ProgramRig rig;
    if (c.early) {
      // Arrives before the program starts, so it must survive the start and still be taken as the
      // answer to the opening screen.
      rig.machine.key_arrived(c.word);
    } else {
      rig.host.key_at(host::cycles_for_seconds(2), c.word);
    }
    EXPECT_EQ(rig.run(), 0) << c.name;
    expect_opening_screen(rig.machine);
    EXPECT_EQ(rig.machine.video().cursor_row() + 1, 24) << c.name;
    EXPECT_EQ(rig.machine.video().cursor_column() + 1, 1) << c.name;
    EXPECT_EQ(rig.machine.video().cursor_shape(), (machine::CursorShape{6, 7})) << c.name;
    EXPECT_TRUE(rig.machine.ended());
  }
}

TEST(OpeningTest, CtrlBreakAtTheStartKeyIsAKeyThatEnds) {
  ProgramRig rig;
  rig.host.break_at(host::cycles_for_seconds(1));
  EXPECT_EQ(rig.run(), 0);
  expect_opening_screen(rig.machine);
  EXPECT_EQ(rig.machine.video().cursor_row() + 1, 24);
  EXPECT_FALSE(rig.machine.speaker().sounding);
  EXPECT_FALSE(rig.machine.vector(machine::kBreakInterrupt)) << "break service put back";
}

}  // namespace
