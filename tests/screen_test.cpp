// The rules of the text screen: fit, wrap, scroll, control codes, errors.

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text_ops.h"
#include "support/keys.h"
#include "support/rig.h"

namespace {

using console::ItemEnd;
using console::ScreenPosition;
using core::Text;
using testing_support::row_text;
using testing_support::ServiceRig;

using testing_support::error_of;

// Graphics modes give way to a text mode: 4 and 5 become 0 with 40 columns, 6 becomes 2 and 0x13
// becomes 3, both with 80. The text modes 1, 3 and 7 stay. The cursor is hidden at first, and its
// shape when shown depends on the mode, with taller scan line numbers in mode 7.
TEST(ScreenTest, OpenScreenMapsModesAndHidesCursor) {
  struct Case {
    std::uint8_t before, after;
    int width;
    machine::CursorShape normal;
  };
  const Case cases[] = {{3, 3, 80, {6, 7}},   {7, 7, 80, {11, 12}}, {4, 0, 40, {6, 7}},
                        {5, 0, 40, {6, 7}},   {6, 2, 80, {6, 7}},   {1, 1, 40, {6, 7}},
                        {0x13, 3, 80, {6, 7}}};
  for (const auto& c : cases) {
    ServiceRig rig(c.before);
    EXPECT_EQ(rig.machine.video().mode(), c.after);
    EXPECT_EQ(rig.con.width(), c.width);
    EXPECT_TRUE(rig.machine.video().cursor_shape().hidden());
    rig.con.show_cursor();
    EXPECT_EQ(rig.machine.video().cursor_shape(), c.normal);
  }
}

// A text longer than the rest of the row starts on the next row, unless the cursor is already in
// column 1, where moving down would gain nothing. From column 41 there are 40 cells left, so 40
// characters stay and 41 move down.
TEST(ScreenTest, FitRuleAndWrapping) {
  struct Case {
    int column;
    std::size_t length;
    ItemEnd end;
    ScreenPosition first_cell, cursor_after;
  };
  const Case cases[] = {
      {41, 40, ItemEnd::Stay, {5, 41}, {6, 1}},     // exactly fills the rest: no new line first
      {41, 40, ItemEnd::NewLine, {5, 41}, {7, 1}},  // then NewLine leaves an empty row
      {41, 41, ItemEnd::Stay, {6, 1}, {6, 42}},     // does not fit: starts on the next row
      {1, 85, ItemEnd::Stay, {5, 1}, {6, 6}},       // at column 1 any length starts in place
      {30, 0, ItemEnd::NewLine, {5, 30}, {6, 1}},   // empty text always fits
  };
  for (const auto& c : cases) {
    ServiceRig rig;
    rig.con.move_cursor(5, static_cast<std::int16_t>(c.column));
    rig.con.print_text(Text(std::string(c.length, 'x')), c.end);
    // An empty text writes no cell, so only its cursor position can be checked.
    if (c.length > 0) {
      // Screen positions count from 1 and the video's cells from 0.
      EXPECT_EQ(rig.machine.video().cell(c.first_cell.row - 1, c.first_cell.column - 1).code, 'x');
    }
    EXPECT_EQ(rig.con.cursor(), c.cursor_after) << c.column << " " << c.length;
  }
}

TEST(ScreenTest, NewLineScrollsRowsOneTo24Only) {
  // A new line from row 25 ends in the same place as one from row 24: the rows above scroll and
  // the cursor goes to row 24, not below the screen.
  for (int start_row : {24, 25}) {
    ServiceRig rig;
    rig.con.move_cursor(1, 1);
    rig.con.print_text(Text("top"), ItemEnd::Stay);
    rig.con.move_cursor(24, 1);
    rig.con.print_text(Text("bottom"), ItemEnd::Stay);
    rig.con.move_cursor(25, 1);
    rig.con.print_text(Text("labels"), ItemEnd::Stay);
    // Set after the three texts are printed, so that the attribute of row 24 shows which colour
    // the scroll fills the new row with.
    rig.con.set_colour(4);
    rig.con.move_cursor(static_cast<std::int16_t>(start_row), 10);
    rig.con.new_line();
    EXPECT_EQ(rig.con.cursor(), (ScreenPosition{24, 1}));
    // "top" has scrolled off, and the blank row 2 has taken its place.
    EXPECT_EQ(row_text(rig.machine, 1), testing_support::blank_row());
    EXPECT_EQ(row_text(rig.machine, 23).substr(0, 6), "bottom");
    EXPECT_EQ(row_text(rig.machine, 24), testing_support::blank_row());
    EXPECT_EQ(testing_support::attribute_at(rig.machine, 24, 1), 0x04);
    EXPECT_EQ(row_text(rig.machine, 25).substr(0, 6), "labels");
  }
}

// The scroll comes with the character itself and does not wait for the next one, so the z is
// already on row 23 when put_char returns.
TEST(ScreenTest, WritingColumn80OfRow24ScrollsAtOnce) {
  ServiceRig rig;
  rig.con.move_cursor(24, 80);
  rig.con.put_char('z');
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{24, 1}));
  EXPECT_EQ(row_text(rig.machine, 23)[79], 'z');
}

// Tab goes to the next of the columns 1, 9, 17 and so on: 43 goes to 49, and 49 itself to 57.
// Codes 10 and 13 both go to the start of the next row. 28 and 29 step right and left across row
// ends, but 29 stays put in the top left corner. The other codes here, 8 and 0 included, are
// written as characters.
TEST(ScreenTest, ControlCodes) {
  struct Case {
    std::uint8_t code;
    ScreenPosition from, to;
    bool writes;
  };
  const Case cases[] = {
      {9, {3, 43}, {3, 49}, false}, {9, {3, 49}, {3, 57}, false}, {10, {3, 43}, {4, 1}, false},
      {13, {3, 43}, {4, 1}, false}, {28, {3, 80}, {4, 1}, false}, {29, {4, 1}, {3, 80}, false},
      {29, {1, 1}, {1, 1}, false},  {29, {3, 5}, {3, 4}, false},  {8, {3, 5}, {3, 6}, true},
      {11, {3, 5}, {3, 6}, true},   {30, {3, 5}, {3, 6}, true},   {17, {3, 5}, {3, 6}, true},
      {0, {3, 5}, {3, 6}, true},    {255, {3, 5}, {3, 6}, true},
  };
  for (const auto& c : cases) {
    ServiceRig rig;
    rig.con.place_cursor(c.from);
    rig.con.put_char(c.code);
    EXPECT_EQ(rig.con.cursor(), c.to) << int(c.code);
    const auto& cell = rig.machine.video().cell(c.from.row - 1, c.from.column - 1);
    // A code that only moves the cursor must leave the cell it started from blank.
    EXPECT_EQ(cell.code, c.writes ? c.code : ' ') << int(c.code);
  }
}

TEST(ScreenTest, FormFeedClearsAndBellWritesNothing) {
  ServiceRig rig;
  rig.con.print_text(Text("abc"), ItemEnd::Stay);
  rig.con.put_char(7);
  // The bell leaves the cursor in column 4, right behind "abc".
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{1, 4}));
  EXPECT_EQ(row_text(rig.machine, 1).substr(0, 4), "abc ");
  rig.con.put_char(12);
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{1, 1}));
  EXPECT_EQ(row_text(rig.machine, 1), testing_support::blank_row());
}

// The count is taken modulo the width of 80, and a negative one counts as 0. So 80 and 160 print
// nothing, while 85 prints 5 spaces and moves the cursor from column 20 to 25.
TEST(ScreenTest, PrintSpacesCountsModuloWidth) {
  const std::pair<int, int> cases[] = {{0, 20}, {-3, 20}, {80, 20}, {160, 20}, {85, 25}, {9, 29}};
  for (auto [n, column_after] : cases) {
    ServiceRig rig;
    rig.con.move_cursor(2, 20);
    rig.con.print_spaces(static_cast<std::int16_t>(n));
    EXPECT_EQ(rig.con.cursor(), (ScreenPosition{2, static_cast<std::uint8_t>(column_after)})) << n;
  }
}

// Colours from 16 on blink: the 16 moves to bit 7 of the attribute and the low four bits stay. 31
// is 16 + 15, which gives 0x80 + 0x0F = 0x8F. The border stays 0 throughout.
TEST(ScreenTest, ColoursMakeAttributes) {
  const std::pair<int, int> cases[] = {{4, 0x04},  {6, 0x06},  {7, 0x07}, {10, 0x0A},
                                       {31, 0x8F}, {16, 0x80}, {0, 0x00}};
  for (auto [colour, attribute] : cases) {
    ServiceRig rig;
    rig.con.set_colour(static_cast<std::int16_t>(colour));
    EXPECT_EQ(rig.con.text_attribute(), attribute);
    EXPECT_EQ(rig.machine.video().border(), 0);
  }
}

TEST(ScreenTest, ClearScreenUsesColourInForce) {
  ServiceRig rig;
  rig.con.set_colour(31);
  rig.con.move_cursor(10, 10);
  rig.con.clear_screen();
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{1, 1}));
  // The last cell of row 25 is checked because clearing covers that row too, unlike scrolling.
  EXPECT_EQ(testing_support::attribute_at(rig.machine, 25, 80), 0x8F);
  rig.con.put_char('a');
  EXPECT_EQ(testing_support::attribute_at(rig.machine, 1, 1), 0x8F);
}

TEST(ScreenTest, BadArgumentsRaiseError5AndChangeNothing) {
  // One rig serves all the bad calls, so a change left behind by any of them shows in the checks
  // after it.
  ServiceRig rig;
  rig.con.set_colour(10);
  rig.con.move_cursor(7, 7);
  // Values just outside each range: rows 1 to 25, columns 1 to 80, colours 0 to 31 and character
  // codes 0 to 255.
  const std::function<void()> bad[] = {
      [&] { rig.con.move_cursor(0, 1); }, [&] { rig.con.move_cursor(26, 1); },
      [&] { rig.con.move_cursor(1, 0); }, [&] { rig.con.move_cursor(1, 81); },
      [&] { rig.con.set_colour(32); },    [&] { rig.con.set_colour(-1); },
      [&] { core::char_text(256); },      [&] { core::char_text(-1); },
  };
  for (const auto& f : bad) {
    EXPECT_EQ(error_of(f), 5);
    EXPECT_EQ(rig.con.cursor(), (ScreenPosition{7, 7}));
    EXPECT_EQ(rig.con.text_attribute(), 0x0A);
  }
  // The far corner is still a valid position; only going past it is an error.
  rig.con.move_cursor(25, 80);
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{25, 80}));
}

// A text holds at most 32767 bytes. 32000 + 767 reaches that exactly, and one byte more raises
// error 5 and leaves the operand as it was.
TEST(ScreenTest, JoinTextLimit) {
  const Text a(std::string(32000, 'a'));
  const Text b(std::string(767, 'b'));
  EXPECT_EQ(core::join_text(a, b).length(), 32767u);
  const Text c(std::string(768, 'c'));
  EXPECT_EQ(error_of([&] { core::join_text(a, c); }), 5);
  EXPECT_EQ(a.length(), 32000u);
  const Text picture = core::join_text(core::join_text(core::char_text(17), core::char_text(196)),
                                       core::char_text(217));
  // The codes 17, 196 and 217 become single bytes of the same value, with no conversion of those
  // above 127.
  EXPECT_EQ(picture.bytes(), "\x11\xC4\xD9");
}

TEST(ScreenTest, FortyColumnScreenWrapsAt40) {
  // Mode 1 has 40 columns, so column 41 is refused here although an 80-column screen accepts it.
  ServiceRig rig(1);
  EXPECT_EQ(error_of([&] { rig.con.move_cursor(1, 41); }), 5);
  rig.con.move_cursor(1, 38);
  rig.con.print_text(Text("abc"), ItemEnd::Stay);
  // The three letters fill columns 38 to 40, so they fit without moving down first, and the cursor
  // then wraps to the next row.
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{2, 1}));
}

}  // namespace
