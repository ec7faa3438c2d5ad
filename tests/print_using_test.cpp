// Formatted output: the result line, the number field and the errors.

#include <gtest/gtest.h>

#include "console/formatted_output.h"
#include "core/errors.h"
#include "support/keys.h"
#include "support/rig.h"

namespace {

using console::FormatItem;
using console::ItemEnd;
using console::ScreenPosition;
using core::Text;
using testing_support::row_text;
using testing_support::ServiceRig;

// Prints through print_using and reads the outcome back from the screen cells and the cursor. In a
// format, "&" takes a text whole and a run of "#" a number set to the right in that many
// positions; other characters are printed as they stand. The tests go from the program's result
// line to the number field alone, then to how items and fields pair up, and last to the errors.
const Text kResultFormat("&, your upper hearing limit is ##### hertz ");

using testing_support::error_of;

// The result line at row 12, column 15.
struct ResultLine {
  // Members are built before this body runs, so the rig is ready although it is declared last.
  ResultLine() { rig.con.move_cursor(12, 15); }
  void print(const std::string& name, float limit) {
    console::print_using(rig.con, kResultFormat, {Text(name), limit}, ItemEnd::NewLine);
  }
  std::string cells(int row, int column, std::size_t n) const {
    return row_text(rig.machine, row).substr(static_cast<std::size_t>(column - 1), n);
  }
  ServiceRig rig;
};

TEST(PrintUsingTest, ResultLines) {
  struct Case {
    std::string name;
    float limit;
    std::string row12_from_15;
  };
  // Each expected row ends in two blanks: the first is the format's own, the second a cell that
  // the line must leave untouched.
  const Case cases[] = {
      {"Ann", 12375, "Ann, your upper hearing limit is 12375 hertz  "},
      {"Ann", 4000, "Ann, your upper hearing limit is  4000 hertz  "},
      {"Ann", 875, "Ann, your upper hearing limit is   875 hertz  "},
      {"Ann", 0, "Ann, your upper hearing limit is     0 hertz  "},
      {"Ann", 29750, "Ann, your upper hearing limit is 29750 hertz  "},
      {"", 12375, ", your upper hearing limit is 12375 hertz  "},
  };
  for (const Case& c : cases) {
    ResultLine line;
    line.print(c.name, c.limit);
    EXPECT_EQ(line.cells(12, 15, c.row12_from_15.size()), c.row12_from_15) << c.limit;
    EXPECT_EQ(line.cells(12, 1, 14), std::string(14, ' '));
    EXPECT_EQ(line.rig.con.cursor(), (ScreenPosition{13, 1}));
  }
}

TEST(PrintUsingTest, LongNameWrapsAndNothingIsCut) {
  ResultLine line;
  const std::string name(70, 'n');  // columns 15 to 80 and 1 to 4 of row 13
  line.print(name, 875);
  EXPECT_EQ(line.cells(12, 15, 66), std::string(66, 'n'));
  // The four letters carried over and the rest of the line make 46 characters; the 47th cell is
  // still blank.
  EXPECT_EQ(line.cells(13, 1, 47), "nnnn, your upper hearing limit is   875 hertz  ");
  EXPECT_EQ(line.rig.con.cursor(), (ScreenPosition{14, 1}));
}

// The "c" is a separate string because "\x1dc" would be read as one hexadecimal escape. It lands
// on the "b" at column 17, and column 16, skipped by the tab, stays blank.
TEST(PrintUsingTest, ControlCharactersInTheNameAct) {
  ResultLine line;
  // Tab to column 17, then a cursor left over the "b".
  line.print(std::string("a\tb\x1d") + "c", 0);
  EXPECT_EQ(line.cells(12, 15, 6), "a c, y");
  EXPECT_EQ(line.rig.machine.speaker_changes().size(), 0u);
  ResultLine bell;
  bell.print("a\ab", 0);
  // The bell sounds but takes up no cell, so the two letters stand side by side.
  EXPECT_EQ(bell.cells(12, 15, 4), "ab, ");
  ASSERT_FALSE(bell.rig.machine.speaker_changes().empty());
  EXPECT_EQ(bell.rig.machine.speaker_changes()[0].divisor, 1491u);
}

TEST(PrintUsingTest, NumberField) {
  // Halves round away from zero, so 2.5 gives 3, and a value that rounds to zero loses its minus
  // sign. The sign takes a position: -1234 just fills five, -12345 does not fit. A number too wide
  // is printed whole after "%", never cut.
  const std::tuple<float, std::size_t, std::string> cases[] = {
      {12375, 5, "12375"},
      {2.5f, 5, "    3"},
      {-2.5f, 5, "   -3"},
      {0.49f, 5, "    0"},
      {-0.4f, 5, "    0"},
      {-1234, 5, "-1234"},
      {123456, 5, "%123456"},
      {-12345, 5, "%-12345"},
      {123456789, 5, "%123456792"},  // the nearest single-precision number
      {1.0e9f, 5, "%1.0000E+09"},
      {1.0e10f, 5, "%1.0000E+10"},
      {-1.0e10f, 5, "%-1.0000E+10"},
      {7, 1, "7"},
      {12, 1, "%12"},
  };
  for (const auto& [value, positions, text] : cases) {
    EXPECT_EQ(console::format_number(value, positions), text) << value;
  }
}

TEST(PrintUsingTest, ItemsTakeTheFieldsInTurnAndTheFormatStartsAgain) {
  ServiceRig rig;
  // After "a" and 1 the format starts again for "b". The text after the last item's field is still
  // printed, here "y", up to the next field, so nine cells are filled and the cursor stands at
  // column 10.
  console::print_using(rig.con, Text("x&y##z"), {Text("a"), 1.0f, Text("b")}, ItemEnd::Stay);
  EXPECT_EQ(row_text(rig.machine, 1).substr(0, 10), "xay 1zxby ");
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{1, 10}));
  console::print_using(rig.con, Text("x&y"), {}, ItemEnd::NewLine);
  EXPECT_EQ(row_text(rig.machine, 1).substr(9, 2), "  ") << "no item, nothing printed";
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{2, 1}));
}

TEST(PrintUsingTest, ErrorsComeBeforeAnyOutput) {
  struct Case {
    const char* format;
    std::vector<FormatItem> items;
    int error;
  };
  // Error 13 answers an item of the wrong kind for its field. In the sixth row that is the third
  // item, a number that meets "&" when the format starts again, and still nothing of the first two
  // may appear.
  const Case cases[] = {
      {"", {Text("a")}, 5},
      {"no field", {Text("a")}, 5},
      {"&", {1.0f}, 13},
      {"#####", {Text("a")}, 13},
      {"& ##", {Text("a"), Text("b")}, 13},
      {"& ##", {Text("a"), 1.0f, 2.0f}, 13},
      {"#########################", {1.0f}, 5},
  };
  for (const Case& c : cases) {
    ServiceRig rig;
    rig.con.move_cursor(5, 5);
    EXPECT_EQ(
        error_of([&] { console::print_using(rig.con, Text(c.format), c.items, ItemEnd::NewLine); }),
        c.error)
        << c.format;
    EXPECT_EQ(rig.con.cursor(), (ScreenPosition{5, 5})) << c.format;
    EXPECT_EQ(row_text(rig.machine, 5), testing_support::blank_row()) << c.format;
  }
  ServiceRig rig;
  // A field of 24 positions is accepted, unlike the longer one in the last row above.
  console::print_using(rig.con, Text(std::string(24, '#')), {1.0f}, ItemEnd::Stay);
  EXPECT_EQ(row_text(rig.machine, 1).substr(0, 24), std::string(23, ' ') + "1");
}

}  // namespace
