// Line input on the simulated machine: key sequences against the cells, the
// cursor, the value and the refusal sound.

#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/line_input.h"
#include "core/errors.h"
#include "machine/keyboard.h"
#include "support/keys.h"
#include "support/rig.h"

namespace {

using console::ScreenPosition;
using core::Text;
using machine::key_word;
using testing_support::kCtrlC;
using testing_support::kEnter;
using testing_support::kF1;
using testing_support::row_text;
using testing_support::ServiceRig;

constexpr const char* kPrompt = "What is your first name? ";
constexpr machine::Cycles kKeyGap = host::seconds(0.02);

constexpr std::uint16_t kEsc = key_word(27, 0x01);
constexpr std::uint16_t kBackspace = key_word(8, 0x0E);
constexpr std::uint16_t kTab = key_word(9, 0x0F);
constexpr std::uint16_t kCtrlG = key_word(7, 0x22);
constexpr std::uint16_t kLeft = key_word(0, 0x4B);
constexpr std::uint16_t kRight = key_word(0, 0x4D);
constexpr std::uint16_t kUp = key_word(0, 0x48);
constexpr std::uint16_t kDown = key_word(0, 0x50);
constexpr std::uint16_t kHome = key_word(0, 0x47);
constexpr std::uint16_t kEnd = key_word(0, 0x4F);
constexpr std::uint16_t kIns = key_word(0, 0x52);
constexpr std::uint16_t kDel = key_word(0, 0x53);
constexpr std::uint16_t kCtrlEnd = key_word(0, 0x75);
constexpr std::uint16_t kF10 = key_word(0, 0x44);

std::vector<std::uint16_t> keys(std::string_view typed, std::vector<std::uint16_t> then = {}) {
  std::vector<std::uint16_t> out;
  for (const char c : typed) out.push_back(key_word(static_cast<std::uint8_t>(c), 0));
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a,
                                     const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint16_t> repeat(std::uint16_t key, std::size_t n) {
  return std::vector<std::uint16_t>(n, key);
}

// Refusal sounds so far: each starts with its 1000 Hz tone.
int refusal_beeps(const machine::Machine& m) {
  int n = 0;
  for (const auto& change : m.speaker_changes()) n += change.divisor == 1193 ? 1 : 0;
  return n;
}

// The name entry: the prompt at row 3, column 18 in light green.
struct NameEntry {
  explicit NameEntry(int row = 3) {
    rig.con.set_colour(10);
    rig.con.move_cursor(static_cast<std::int16_t>(row), 18);
  }
  // Scripts the keys one after another, 20 ms apart.
  void type(const std::vector<std::uint16_t>& words) {
    machine::Cycles t = rig.machine.now();
    for (const std::uint16_t w : words) rig.host.key_at(t += kKeyGap, w);
  }
  Text read(const console::TextMaker& make_text = {}) {
    return console::read_line(rig.con, Text(kPrompt), true, false, make_text);
  }
  std::string cells(int row, int column, std::size_t n) const {
    return row_text(rig.machine, row).substr(static_cast<std::size_t>(column - 1), n);
  }
  int beeps() const { return refusal_beeps(rig.machine); }
  ServiceRig rig;
};

struct Case {
  const char* what;
  std::vector<std::uint16_t> keys;
  std::string value;
  std::string row3_from_43;  // the cells of row 3 from column 43
  ScreenPosition cursor_after;
  int beeps;
};

TEST(LineEditorTest, KeySequences) {
  const Case cases[] = {
      {"Ann", keys("Ann", {kEnter}), "Ann", "Ann   ", {4, 1}, 0},
      {"Enter alone", {kEnter}, "", "      ", {4, 1}, 0},
      {"spaces only", keys("   ", {kEnter}), "", "      ", {4, 1}, 0},
      {"spaces around", keys("  Ann  ", {kEnter}), "Ann", "  Ann  ", {4, 1}, 0},
      {"space inside", keys("Ann Lee", {kEnter}), "Ann Lee", "Ann Lee ", {4, 1}, 0},
      {"quoted comma", keys("\"Ann, Lee\"", {kEnter}), "Ann, Lee", "\"Ann, Lee\"", {4, 1}, 0},
      {"unclosed quote", keys("\"Ann, Lee ", {kEnter}), "Ann, Lee ", "\"Ann, Lee ", {4, 1}, 0},
      {"quote inside", keys("An\"n", {kEnter}), "An\"n", "An\"n", {4, 1}, 0},
      {"Enter in the middle", keys("Ann", {kLeft, kLeft, kEnter}), "Ann", "Ann", {4, 1}, 0},
      {"Esc", keys("Bob", {kEsc}) + keys("Ann", {kEnter}), "Ann", "Ann   ", {4, 1}, 0},
      {"Esc, then nothing", keys("Bob", {kEsc, kEnter}), "", "      ", {4, 1}, 0},
      {"Backspace", keys("Anx", {kBackspace}) + keys("n", {kEnter}), "Ann", "Ann ", {4, 1}, 0},
      {"Backspace in the middle",
       keys("Axnn", {kLeft, kLeft, kBackspace, kEnter}),
       "Ann",
       "Ann ",
       {4, 1},
       0},
      {"Del", keys("Axnn", {kLeft, kLeft, kLeft, kDel, kEnter}), "Ann", "Ann ", {4, 1}, 0},
      {"overwrite",
       keys("Bnn", {kLeft, kLeft, kLeft}) + keys("A", {kEnter}),
       "Ann",
       "Ann",
       {4, 1},
       0},
      {"insert",
       keys("Ann", {kLeft, kLeft, kIns}) + keys("x", {kEnter}),
       "Axnn",
       "Axnn ",
       {4, 1},
       0},
      {"Ins toggles back",
       keys("Ann", {kLeft, kIns, kIns}) + keys("x", {kEnter}),
       "Anx",
       "Anx ",
       {4, 1},
       0},
      {"Left ends insert mode",
       keys("Ann", {kLeft, kIns, kLeft}) + keys("x", {kEnter}),
       "Axn",
       "Axn ",
       {4, 1},
       0},
      {"End", keys("Ann", {kLeft, kLeft, kEnd}) + keys("a", {kEnter}), "Anna", "Anna", {4, 1}, 0},
      {"Ctrl-End",
       keys("Annxyz", {kLeft, kLeft, kLeft, kCtrlEnd, kEnter}),
       "Ann",
       "Ann   ",
       {4, 1},
       0},
      {"Tab at column 43", keys("", {kTab}) + keys("x", {kEnter}), "x", "     x", {4, 1}, 0},
      {"Tab at column 48",
       keys("Annie", {kTab}) + keys("x", {kEnter}),
       "Annie        x",
       "Annie        x",
       {4, 1},
       0},
      {"silent keys", {kBackspace, kLeft, kDel, kRight, kEnter}, "", "  ", {4, 1}, 0},
      {"silent at the end", keys("A", {kDel, kRight, kEnter}), "A", "A ", {4, 1}, 0},
      {"refused keys", keys("A", {kHome, kUp, kDown, kF1, kF10, kEnter}), "A", "A ", {4, 1}, 5},
      {"refused codes", keys("A\x02\x06\x0A\x0B\x0C\x1E\x1F", {kEnter}), "A", "A ", {4, 1}, 7},
      {"code 7 fills one cell",
       keys("A", {kCtrlG}) + keys("n", {kEnter}),
       "A\an",
       "A\an ",
       {4, 1},
       0},
      {"Ctrl-PgDn is a character",
       keys("A", {key_word(0, 0x76), kEnter}),
       "A\x01",
       "A\x01 ",
       {4, 1},
       0},
  };
  for (const Case& c : cases) {
    NameEntry entry;
    entry.type(c.keys);
    EXPECT_EQ(entry.read(), Text(c.value)) << c.what;
    EXPECT_EQ(entry.cells(3, 18, 25), kPrompt) << c.what;
    EXPECT_EQ(entry.cells(3, 43, c.row3_from_43.size()), c.row3_from_43) << c.what;
    EXPECT_EQ(entry.rig.con.cursor(), c.cursor_after) << c.what;
    EXPECT_EQ(entry.beeps(), c.beeps) << c.what;
    EXPECT_FALSE(entry.rig.con.insert_mode) << c.what;
    EXPECT_FALSE(entry.rig.con.cursor_visible()) << c.what;
  }
}

TEST(LineEditorTest, EchoUsesTheColourAndTheCursorWaitsOnTheNextCell) {
  NameEntry entry;
  std::vector<std::pair<int, machine::CursorShape>> seen;  // cursor column, shape
  const auto look = [&](machine::Machine& m) {
    seen.emplace_back(m.video().cursor_column() + 1, m.video().cursor_shape());
  };
  const std::uint16_t words[] = {'A', 'n', 'n', kIns, kEnter};
  for (int i = 0; i < 5; ++i) {
    entry.rig.host.at(host::seconds(i + 0.5), look);
    entry.rig.host.key_at(host::seconds(i + 1), words[i]);
  }
  EXPECT_EQ(entry.read(), Text("Ann"));
  const machine::CursorShape underline{6, 7}, block{4, 7};
  const std::vector<std::pair<int, machine::CursorShape>> expected = {
      {43, underline}, {44, underline}, {45, underline}, {46, underline}, {46, block}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(entry.rig.machine.video().cursor_shape().hidden());
  for (int column = 18; column <= 45; ++column) {
    EXPECT_EQ(testing_support::attribute_at(entry.rig.machine, 3, column), 0x0A) << column;
  }
}

TEST(LineEditorTest, CommaAsksAgainOnTheNextRows) {
  NameEntry entry;
  entry.type(keys("Ann, Lee", {kEnter}) + keys(",Ann", {kEnter}) + keys("Ann", {kEnter}));
  EXPECT_EQ(entry.read(), Text("Ann"));
  EXPECT_EQ(entry.cells(3, 43, 8), "Ann, Lee");
  EXPECT_EQ(entry.cells(4, 1, 17), "?Redo from start ");
  EXPECT_EQ(entry.cells(5, 1, 29), std::string(kPrompt) + ",Ann");
  EXPECT_EQ(entry.cells(6, 1, 17), "?Redo from start ");
  EXPECT_EQ(entry.cells(7, 1, 29), std::string(kPrompt) + "Ann ");
  EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{8, 1}));
}

TEST(LineEditorTest, ConversionOfTheLine) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", ""},
      {"  Ann  ", "Ann"},
      {"Ann Lee", "Ann Lee"},
      {"\"Ann, Lee\"", "Ann, Lee"},
      {"  \" Ann \"  ", " Ann "},
      {"\"Ann", "Ann"},
      {"\"\"", ""},
      {"An\"n\"", "An\"n\""},
      {"Ann, Lee", std::nullopt},
      {",", std::nullopt},
      {",Ann", std::nullopt},
      {"\"Ann\"Lee", std::nullopt},
      {"\"Ann\" x", std::nullopt},
      {"\"Ann\",", std::nullopt},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(console::convert_line(line), value) << line;
}

TEST(LineEditorTest, ErrorMakingTheValueGivesOverflowAndAsksAgain) {
  NameEntry entry;
  entry.type(keys("Ann", {kEnter}) + keys("Bo", {kEnter}));
  int calls = 0;
  const console::TextMaker out_of_space = [&](std::string_view bytes) {
    if (calls++ == 0) core::raise(core::ErrorCode::OutOfStringSpace);
    return Text(bytes);
  };
  EXPECT_EQ(entry.read(out_of_space), Text("Bo"));
  EXPECT_EQ(entry.cells(4, 1, 9), "Overflow ");
  EXPECT_EQ(entry.cells(5, 1, 17), "?Redo from start ");
  EXPECT_EQ(entry.cells(6, 1, 27), std::string(kPrompt) + "Bo");
}

TEST(LineEditorTest, LimitOf255WithTheTwoToneRefusal) {
  NameEntry entry;
  // 256 characters; the last is refused. Then in insert mode one more.
  entry.type(repeat('a', 255) + keys("b", {kLeft, kIns}) + keys("c", {kEnter}));
  EXPECT_EQ(entry.read(), Text(std::string(255, 'a')));
  EXPECT_EQ(entry.beeps(), 2);
  // 38 cells on row 3, 80 on rows 4 and 5, 57 on row 6.
  EXPECT_EQ(entry.cells(3, 43, 38), std::string(38, 'a'));
  EXPECT_EQ(row_text(entry.rig.machine, 5), std::string(80, 'a'));
  EXPECT_EQ(entry.cells(6, 1, 58), std::string(57, 'a') + " ");
  EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{7, 1}));
}

TEST(LineEditorTest, RefusalSoundIsTwoTonesOfOneClockTick) {
  NameEntry entry;
  entry.type({kHome, kEnter});
  entry.read();
  const auto& changes = entry.rig.machine.speaker_changes();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_TRUE(changes[0].sounding);
  EXPECT_EQ(changes[0].divisor, 1193u);
  EXPECT_EQ(changes[1].divisor, 2386u);
  EXPECT_EQ(changes[1].at - changes[0].at, machine::kClockTickCycles);
  // The editor goes on while the 500 Hz tone sounds: the line has ended
  // before it runs out.
  EXPECT_LT(entry.rig.machine.now(), changes[1].at + machine::kClockTickCycles);
}

TEST(LineEditorTest, TabNearTheLimitIsRefused) {
  // From column 43: 245 characters end at column 48; a Tab of 8 makes 253;
  // at column 56 a Tab of 8 would make 261 and is refused.
  NameEntry entry;
  entry.type(repeat('a', 245) + keys("", {kTab, kTab}) + keys("b", {kEnter}));
  EXPECT_EQ(entry.read(), Text(std::string(245, 'a') + std::string(8, ' ') + "b"));
  EXPECT_EQ(entry.beeps(), 1);
}

TEST(LineEditorTest, TabReachingExactly255IsRefused) {
  ServiceRig rig;
  console::LineEditor editor(rig.con);
  editor.begin();
  for (int i = 0; i < 247; ++i) editor.handle({'a', 0});
  editor.handle({9, 0x0F});  // column 8: 8 spaces would make 255
  EXPECT_EQ(editor.line().size(), 247u);
  editor.handle({8, 0x0E});
  editor.handle({9, 0x0F});  // column 7: 1 space, 247
  EXPECT_EQ(editor.line(), std::string(246, 'a') + " ");
  EXPECT_EQ(refusal_beeps(rig.machine), 1);
}

TEST(LineEditorTest, LongNameWrapsAndLeftGoesBackUp) {
  NameEntry entry;
  // 38 characters fill row 3; the 39th is on row 4, column 1.
  std::vector<std::uint16_t> typed = keys(std::string(38, 'x') + "yz");
  std::vector<ScreenPosition> seen;
  const auto look = [&](machine::Machine&) { seen.push_back(entry.rig.con.cursor()); };
  const machine::Cycles after_typing = kKeyGap * 41;
  entry.type(typed + std::vector<std::uint16_t>{kLeft, kLeft, kLeft, kEnter});
  entry.rig.host.at(after_typing - kKeyGap / 2, look);      // before the first Left
  entry.rig.host.at(after_typing + kKeyGap / 2, look);      // after one Left
  entry.rig.host.at(after_typing + kKeyGap * 5 / 2, look);  // after three
  EXPECT_EQ(entry.read(), Text(std::string(38, 'x') + "yz"));
  const std::vector<ScreenPosition> expected = {{4, 3}, {4, 2}, {3, 80}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(entry.cells(3, 80, 1), "x");
  EXPECT_EQ(entry.cells(4, 1, 3), "yz ");
  // Enter on row 3: the new line goes to row 4, the row with the rest.
  EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{4, 1}));
}

TEST(LineEditorTest, EntryStartGoesUpWhenTheTextScrolls) {
  NameEntry entry(24);
  // 40 characters from row 24, column 43: the 38th scrolls, so the entry
  // then starts at row 23. Esc must blank it there and start again there.
  entry.type(repeat('x', 40) + keys("", {kEsc}) + keys("Bo", {kEnter}));
  EXPECT_EQ(entry.read(), Text("Bo"));
  EXPECT_EQ(entry.cells(23, 18, 25), kPrompt);
  EXPECT_EQ(entry.cells(23, 43, 38), "Bo" + std::string(36, ' '));
  EXPECT_EQ(row_text(entry.rig.machine, 24), testing_support::blank_row());
  EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{24, 1}));
}

TEST(LineEditorTest, InsertingAcrossTheBottomRowKeepsTheCursorOnItsCharacter) {
  NameEntry entry(24);
  // 37 characters end at column 79 of row 24; an insertion before the last
  // pushes it into column 80, which scrolls.
  entry.type(repeat('x', 36) + keys("z", {kLeft, kIns}) + keys("y", {kEnter}));
  std::optional<ScreenPosition> before_enter;
  entry.rig.host.at(kKeyGap * 41 - kKeyGap / 2,
                    [&](machine::Machine&) { before_enter = entry.rig.con.cursor(); });
  EXPECT_EQ(entry.read(), Text(std::string(36, 'x') + "yz"));
  EXPECT_EQ(entry.cells(23, 43, 38), std::string(36, 'x') + "yz");
  EXPECT_EQ(before_enter, (ScreenPosition{23, 80}));
}

TEST(LineEditorTest, KeysTypedBeforehandAreEditedFirst) {
  NameEntry entry;
  entry.rig.machine.key_arrived(kEnter);
  EXPECT_EQ(entry.read(), Text());
  EXPECT_EQ(entry.rig.machine.now(), 0u) << "no wait for a key";
}

TEST(LineEditorTest, CtrlCAndCtrlBreakEndTheLine) {
  for (const bool by_break : {false, true}) {
    NameEntry entry;
    entry.rig.machine.set_vector(machine::kBreakInterrupt, [&] { entry.rig.con.on_break(); });
    entry.type(keys("An", {kIns}));
    if (by_break) {
      entry.rig.host.break_at(kKeyGap * 4);
    } else {
      entry.rig.host.key_at(kKeyGap * 4, kCtrlC);
    }
    EXPECT_THROW(entry.read(), core::BreakHonoured);
    EXPECT_FALSE(entry.rig.con.insert_mode);
    EXPECT_FALSE(entry.rig.con.cursor_visible());
    EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{3, 45}));
    EXPECT_FALSE(entry.rig.con.break_pending().is_set());
  }
}

TEST(LineEditorTest, PromptWrapsWithoutTheFitRuleAndQuestionMarkIsAdded) {
  ServiceRig rig;
  rig.con.move_cursor(1, 75);
  rig.machine.key_arrived('a');
  rig.machine.key_arrived(kEnter);
  EXPECT_EQ(console::read_line(rig.con, Text("Name"), false, true), Text("a"));
  EXPECT_EQ(row_text(rig.machine, 1).substr(74), "Name? ");
  EXPECT_EQ(row_text(rig.machine, 2).substr(0, 2), "a ");
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{2, 2})) << "stays on the line";
}

}  // namespace
