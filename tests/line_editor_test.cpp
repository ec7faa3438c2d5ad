// Line input on the simulated machine: key sequences against the cells, the
// cursor, the value and the refusal sound.

#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/line_input.h"
#include "core/errors.h"
#include "host/terminal/input/key_queue.h"
#include "machine/keyboard.h"
#include "support/keys.h"
#include "support/rig.h"

namespace {

using console::ScreenPosition;
using core::Text;
using machine::key_word;
using namespace testing_support::keys;
using testing_support::row_text;
using testing_support::ServiceRig;

constexpr const char* kPrompt = "What is your first name? ";
// Tests that look at the cursor or break in mid-line count in multiples of this gap: in a script
// that begins at time zero, the nth key arrives at n gaps.
constexpr machine::Cycles kKeyGap = host::cycles_for_seconds(0.02);
// Keys typed one by one, each after the refusal sound of the one before.
constexpr machine::Cycles kTypingGap = host::cycles_for_seconds(0.2);

// Typed characters carry scan code zero; keys that need a real scan code go in the second
// argument. The cast to an unsigned byte keeps characters above 127 from being sign-extended into
// the scan code.
std::vector<std::uint16_t> keys(std::string_view typed, std::vector<std::uint16_t> then = {}) {
  std::vector<std::uint16_t> out;
  for (const char c : typed) out.push_back(key_word(static_cast<std::uint8_t>(c), 0));
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

// Joins two scripts. A braced list cannot stand beside an operator, so tests wrap lone special
// keys as keys("", {kTab}) to use them here.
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
  // Only the first tone is counted. The second tone of the same refusal has divisor 2386, so one
  // refusal adds one, not two.
  for (const auto& change : m.speaker_changes()) n += change.divisor == 1193 ? 1 : 0;
  return n;
}

// The name entry: the prompt at row 3, column 18 in light green.
struct NameEntry {
  // The prompt is 25 characters long and fills columns 18 to 42, so the typed text starts at
  // column 43 and has 38 cells left on its row. Tests of scrolling pass row 24 instead.
  explicit NameEntry(int row = 3) {
    rig.con.set_colour(10);
    rig.con.move_cursor(static_cast<std::int16_t>(row), 18);
  }
  // Scripts the keys one after another, 20 ms apart unless told.
  void type(const std::vector<std::uint16_t>& words, machine::Cycles gap = kKeyGap) {
    // Times count from the machine's present time, and scripting keys does not advance it. A
    // second call before the read would therefore lay its keys over those of the first, so longer
    // scripts are joined with + and passed at once.
    machine::Cycles t = rig.machine.now();
    for (const std::uint16_t w : words) rig.host.key_at(t += gap, w);
  }
  // The read runs the machine until the line ends, so keys, looks and breaks must all be scripted
  // before it is called.
  Text read(const console::TextMaker& make_text = {}) {
    return console::read_line(rig.con, Text(kPrompt), console::QuestionMark::Omit,
                              console::ItemEnd::NewLine, make_text);
  }
  // Columns count from 1 as on the screen, while the row's text is indexed from 0. The result
  // stops at the end of the row, so text that wraps has to be checked row by row.
  std::string cells(int row, int column, std::size_t n) const {
    return row_text(rig.machine, row).substr(static_cast<std::size_t>(column - 1), n);
  }
  int beeps() const { return refusal_beeps(rig.machine); }
  ServiceRig rig;
};

// The length of the expected cells decides how many are compared. Trailing blanks there are
// deliberate: they show that Esc, Backspace, Del or Ctrl-End left no old character behind.
struct Case {
  const char* what;
  std::vector<std::uint16_t> keys;
  std::string value;
  std::string cells;  // row 3 from column 43, just after the prompt
  int beeps = 0;      // refusal sounds
  machine::Cycles gap = kKeyGap;
};

// Every line ends with Enter, which leaves the cursor at the start of row 4.
TEST(LineEditorTest, KeySequences) {
  // A Tab fills up to the next column divisible by 8: five spaces from column 43 to 48, eight from
  // 48 to 56. In "Left ends insert mode", the first Left stands on the last n, Ins starts
  // inserting, the second Left stops it, and x overwrites the middle n, giving "Axn". Cases with
  // several refused keys use the longer gap, so that each key sounds by itself instead of joining
  // a burst.
  const Case cases[] = {
      {.what = "Ann", .keys = keys("Ann", {kEnter}), .value = "Ann", .cells = "Ann   "},
      {.what = "Enter alone", .keys = {kEnter}, .value = "", .cells = "      "},
      {.what = "spaces only", .keys = keys("   ", {kEnter}), .value = "", .cells = "      "},
      {.what = "spaces around",
       .keys = keys("  Ann  ", {kEnter}),
       .value = "Ann",
       .cells = "  Ann  "},
      {.what = "space inside",
       .keys = keys("Ann Lee", {kEnter}),
       .value = "Ann Lee",
       .cells = "Ann Lee "},
      {.what = "quoted comma",
       .keys = keys("\"Ann, Lee\"", {kEnter}),
       .value = "Ann, Lee",
       .cells = "\"Ann, Lee\""},
      {.what = "unclosed quote",
       .keys = keys("\"Ann, Lee ", {kEnter}),
       .value = "Ann, Lee ",
       .cells = "\"Ann, Lee "},
      {.what = "quote inside", .keys = keys("An\"n", {kEnter}), .value = "An\"n", .cells = "An\"n"},
      {.what = "Enter in the middle",
       .keys = keys("Ann", {kLeft, kLeft, kEnter}),
       .value = "Ann",
       .cells = "Ann"},
      {.what = "Esc",
       .keys = keys("Bob", {kEsc}) + keys("Ann", {kEnter}),
       .value = "Ann",
       .cells = "Ann   "},
      {.what = "Esc, then nothing",
       .keys = keys("Bob", {kEsc, kEnter}),
       .value = "",
       .cells = "      "},
      {.what = "Backspace",
       .keys = keys("Anx", {kBackspace}) + keys("n", {kEnter}),
       .value = "Ann",
       .cells = "Ann "},
      {.what = "Backspace in the middle",
       .keys = keys("Axnn", {kLeft, kLeft, kBackspace, kEnter}),
       .value = "Ann",
       .cells = "Ann "},
      {.what = "Del",
       .keys = keys("Axnn", {kLeft, kLeft, kLeft, kDel, kEnter}),
       .value = "Ann",
       .cells = "Ann "},
      {.what = "overwrite",
       .keys = keys("Bnn", {kLeft, kLeft, kLeft}) + keys("A", {kEnter}),
       .value = "Ann",
       .cells = "Ann"},
      {.what = "insert",
       .keys = keys("Ann", {kLeft, kLeft, kIns}) + keys("x", {kEnter}),
       .value = "Axnn",
       .cells = "Axnn "},
      {.what = "Ins toggles back",
       .keys = keys("Ann", {kLeft, kIns, kIns}) + keys("x", {kEnter}),
       .value = "Anx",
       .cells = "Anx "},
      {.what = "Left ends insert mode",
       .keys = keys("Ann", {kLeft, kIns, kLeft}) + keys("x", {kEnter}),
       .value = "Axn",
       .cells = "Axn "},
      {.what = "End",
       .keys = keys("Ann", {kLeft, kLeft, kEnd}) + keys("a", {kEnter}),
       .value = "Anna",
       .cells = "Anna"},
      {.what = "Ctrl-End",
       .keys = keys("Annxyz", {kLeft, kLeft, kLeft, kCtrlEnd, kEnter}),
       .value = "Ann",
       .cells = "Ann   "},
      {.what = "Tab at column 43",
       .keys = keys("", {kTab}) + keys("x", {kEnter}),
       .value = "x",
       .cells = "     x"},
      {.what = "Tab at column 48",
       .keys = keys("Annie", {kTab}) + keys("x", {kEnter}),
       .value = "Annie        x",
       .cells = "Annie        x"},
      {.what = "silent keys",
       .keys = {kBackspace, kLeft, kDel, kRight, kEnter},
       .value = "",
       .cells = "  "},
      {.what = "silent at the end",
       .keys = keys("A", {kDel, kRight, kEnter}),
       .value = "A",
       .cells = "A "},
      {.what = "refused keys",
       .keys = keys("A", {kHome, kUp, kDown, kF1, kF10, kEnter}),
       .value = "A",
       .cells = "A ",
       .beeps = 5,
       .gap = kTypingGap},
      {.what = "refused codes",
       .keys = keys("A\x02\x06\x0A\x0B\x0C\x1E\x1F", {kEnter}),
       .value = "A",
       .cells = "A ",
       .beeps = 7,
       .gap = kTypingGap},
      {.what = "a letter code page 437 lacks",
       .keys = keys("A", {key_word(0, 0xFF), kEnter}),
       .value = "A",
       .cells = "A ",
       .beeps = 1},
      {.what = "code 7 fills one cell",
       .keys = keys("A", {kCtrlG}) + keys("n", {kEnter}),
       .value = "A\an",
       .cells = "A\an "},
      {.what = "Ctrl-PgDn is a character",
       .keys = keys("A", {kCtrlPgDn, kEnter}),
       .value = "A\x01",
       .cells = "A\x01 "},
  };
  // Each case gets its own machine, so sounds and cursor state cannot carry over. The last two
  // checks hold for every case, including those that end with insert mode on: Enter must leave
  // insert mode off and the cursor hidden.
  for (const Case& c : cases) {
    NameEntry entry;
    entry.type(c.keys, c.gap);
    EXPECT_EQ(entry.read(), Text(c.value)) << c.what;
    EXPECT_EQ(entry.cells(3, 18, 25), kPrompt) << c.what;
    EXPECT_EQ(entry.cells(3, 43, c.cells.size()), c.cells) << c.what;
    EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{4, 1})) << c.what;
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
  // Each look comes half a second before its key, so it sees the result of the keys before it:
  // column 43 before A, 46 before Ins, and 46 with the other shape before Enter.
  for (int i = 0; i < 5; ++i) {
    entry.rig.host.at(host::cycles_for_seconds(i + 0.5), look);
    entry.rig.host.key_at(host::cycles_for_seconds(i + 1), words[i]);
  }
  EXPECT_EQ(entry.read(), Text("Ann"));
  const machine::CursorShape underline{6, 7}, block{4, 7};
  const std::vector<std::pair<int, machine::CursorShape>> expected = {
      {43, underline}, {44, underline}, {45, underline}, {46, underline}, {46, block}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(entry.rig.machine.video().cursor_shape().hidden());
  // Columns 18 to 42 are the prompt and 43 to 45 the echo; both must carry colour 10, set before
  // the read.
  for (int column = 18; column <= 45; ++column) {
    EXPECT_EQ(testing_support::attribute_at(entry.rig.machine, 3, column), 0x0A) << column;
  }
}

// Each refused line takes two rows, the line and then the message, and the repeated prompt starts
// at column 1, not at the first prompt's column 18. Entries on rows 3, 5 and 7 thus leave the
// cursor on row 8.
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
  // No value means the question is asked again, while an empty string is a valid answer. A quote
  // opens a quoted value only as the first character after any spaces; inside, commas and spaces
  // are kept, and a missing closing quote is accepted. After the closing quote only spaces may
  // follow. So "  \" Ann \"  " gives " Ann ", but An"n" keeps its quotes as plain text.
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

// The line itself converts well; it is making the text that fails. The error must not leave the
// read: it becomes a message on row 4, followed by the usual request on row 5 and a new prompt on
// row 6.
TEST(LineEditorTest, ErrorMakingTheValueGivesOverflowAndAsksAgain) {
  NameEntry entry;
  entry.type(keys("Ann", {kEnter}) + keys("Bo", {kEnter}));
  int calls = 0;
  const console::TextMaker out_of_space = [&](std::string_view bytes) {
    // Only the first attempt fails, so the second line can be accepted and the read can end.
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
  // The refused b and c sound separately because Left and Ins, both accepted, come between them.
  // Insert mode gives no way past the limit.
  EXPECT_EQ(entry.beeps(), 2);
  // 38 cells on row 3, 80 on rows 4 and 5, 57 on row 6.
  EXPECT_EQ(entry.cells(3, 43, 38), std::string(38, 'a'));
  EXPECT_EQ(row_text(entry.rig.machine, 5), std::string(80, 'a'));
  // The 58th cell must be blank: the refused b may not be echoed where the 256th character would
  // have stood.
  EXPECT_EQ(entry.cells(6, 1, 58), std::string(57, 'a') + " ");
  EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{7, 1}));
}

// A paste: every key at once into a queue of the host's, which hands the
// machine's buffer more each time it waits, as the terminal's host does.
void paste(ServiceRig& rig, host::KeyQueue& queue, const std::vector<std::uint16_t>& words) {
  // The callback keeps references to the rig and the queue, so both must outlive any further
  // waiting. When keys have been handed over, the empty event at the present time ends the wait at
  // once; the machine's buffer holds only 15 keys, so a long paste needs many such rounds.
  queue.add(words);
  rig.host.on_wait([&rig, &queue](machine::Machine& m) {
    if (queue.hand_to(m)) rig.host.at(rig.host.now(), [](machine::Machine&) {});  // no time passes
  });
}

// A paste past the end of the line: the refusal sounds once, and the Enter
// after it is read a refusal's wait (one clock tick) later. Typed one by
// one, each refused key sounds.
TEST(LineEditorTest, ABurstOfRefusedKeysSoundsTheRefusalOnce) {
  // That makes 10000 characters, of which 9745 are refused, far more than the machine's buffer
  // holds at once. The burst must therefore continue across refills of the buffer.
  const std::string name = std::string(255, 'a') + std::string(9745, 'b');
  NameEntry pasted;
  host::KeyQueue queue;
  paste(pasted.rig, queue, keys(name, {kEnter}));
  EXPECT_EQ(pasted.read(), Text(name.substr(0, 255)));
  EXPECT_EQ(pasted.beeps(), 1);
  // A wait of one tick for each refused key would take 9745 ticks, so this bound fails if the
  // burst is not skipped as a whole.
  EXPECT_LE(pasted.rig.machine.now(), machine::kClockTickCycles + 1);
  NameEntry typed;
  // Of 300 characters, 45 lie past the limit of 255. The gap outlasts the refusal's wait, so no
  // refused key finds the next one already waiting.
  typed.type(keys(name.substr(0, 300), {kEnter}), kTypingGap);
  typed.read();
  EXPECT_EQ(typed.beeps(), 45);
}

// Refused keys with a taken one between them are no burst.
TEST(LineEditorTest, ATakenKeyEndsTheBurst) {
  NameEntry entry;
  host::KeyQueue queue;
  // The first two Homes make one burst. End is accepted in silence even on an empty line and
  // closes it, so the third Home sounds again.
  paste(entry.rig, queue, {kHome, kHome, kEnd, kHome, kEnter});
  entry.read();
  EXPECT_EQ(entry.beeps(), 2);
}

TEST(LineEditorTest, RefusalSoundIsTwoTonesOfOneClockTick) {
  NameEntry entry;
  entry.type({kHome, kEnter});
  entry.read();
  const auto& changes = entry.rig.machine.speaker_changes();
  // Stops the test here if a tone is missing, since the lines below index the first two changes.
  ASSERT_GE(changes.size(), 2u);
  EXPECT_TRUE(changes[0].sounding);
  EXPECT_EQ(changes[0].divisor, 1193u);
  // Twice the divisor is half the frequency: the second tone is 500 Hz.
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
  // The value has 245 + 8 + 1 = 254 characters. The refused Tab adds no spaces at all, not even
  // the few that would fit, and b follows straight after the first Tab's spaces.
  EXPECT_EQ(entry.read(), Text(std::string(245, 'a') + std::string(8, ' ') + "b"));
  EXPECT_EQ(entry.beeps(), 1);
}

// The limit for a Tab is stricter than for a character: typed characters may fill all 255 places,
// but a Tab is refused as soon as it would reach 255. The editor is driven directly here, with no
// prompt, so the text starts at column 1 and 247 characters end three rows further down at column
// 8.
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
  // Only the first Tab is refused. Backspace brings the line to 246, and the second Tab then needs
  // a single space.
  EXPECT_EQ(refusal_beeps(rig.machine), 1);
}

TEST(LineEditorTest, LongNameWrapsAndLeftGoesBackUp) {
  NameEntry entry;
  // 38 characters fill row 3; the 39th is on row 4, column 1.
  std::vector<std::uint16_t> typed = keys(std::string(38, 'x') + "yz");
  std::vector<ScreenPosition> seen;
  const auto look = [&](machine::Machine&) { seen.push_back(entry.rig.con.cursor()); };
  // The 40 typed characters arrive at gaps 1 to 40, so this is the moment of the first Left; the
  // others follow at gaps 42 and 43, and Enter at 44. The looks fall half a gap away from any key,
  // so their order is never in doubt.
  const machine::Cycles after_typing = kKeyGap * 41;
  entry.type(typed + std::vector<std::uint16_t>{kLeft, kLeft, kLeft, kEnter});
  entry.rig.host.at(after_typing - kKeyGap / 2, look);      // before the first Left
  entry.rig.host.at(after_typing + kKeyGap / 2, look);      // after one Left
  entry.rig.host.at(after_typing + kKeyGap * 5 / 2, look);  // after three
  EXPECT_EQ(entry.read(), Text(std::string(38, 'x') + "yz"));
  // After 40 characters the cursor is past "yz" on row 4. The second Left reaches column 1, and
  // the third crosses to the last column of the row above.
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
  // The last two x's had wrapped onto this row, so a blank row shows that Esc erases the whole
  // entry and not just its first row.
  EXPECT_EQ(row_text(entry.rig.machine, 24), testing_support::blank_row());
  // Enter moves down from row 23 to the blank bottom row and need not scroll again; another scroll
  // would have moved the prompt from row 23.
  EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{24, 1}));
}

TEST(LineEditorTest, InsertingAcrossTheBottomRowKeepsTheCursorOnItsCharacter) {
  NameEntry entry(24);
  // 37 characters end at column 79 of row 24; an insertion before the last
  // pushes it into column 80, which scrolls.
  entry.type(repeat('x', 36) + keys("z", {kLeft, kIns}) + keys("y", {kEnter}));
  // Stays empty if the look never runs, so the comparison below then fails instead of passing on a
  // default position.
  std::optional<ScreenPosition> before_enter;
  entry.rig.host.at(kKeyGap * 41 - kKeyGap / 2,
                    [&](machine::Machine&) { before_enter = entry.rig.con.cursor(); });
  // Left stands on z at column 79, and y goes in before it. The cursor must follow z to column 80
  // and up one row with the scroll, which is where the look at gap 40.5, after y and before Enter,
  // finds it.
  EXPECT_EQ(entry.read(), Text(std::string(36, 'x') + "yz"));
  EXPECT_EQ(entry.cells(23, 43, 38), std::string(36, 'x') + "yz");
  EXPECT_EQ(before_enter, (ScreenPosition{23, 80}));
}

TEST(LineEditorTest, KeysTypedBeforehandAreEditedFirst) {
  NameEntry entry;
  // The key goes straight into the machine's buffer instead of being scripted for later, so the
  // editor must look there before it waits; otherwise the clock would move.
  entry.rig.machine.key_arrived(kEnter);
  EXPECT_EQ(entry.read(), Text());
  EXPECT_EQ(entry.rig.machine.now(), 0u) << "no wait for a key";
}

TEST(LineEditorTest, CtrlCAndCtrlBreakEndTheLine) {
  // Both ways must end alike. The keys A, n and Ins take gaps 1 to 3, so at gap 4 the line is open
  // with insert mode on and the cursor showing.
  for (const bool by_break : {false, true}) {
    NameEntry entry;
    entry.rig.machine.set_vector(machine::kBreakInterrupt, [&] { entry.rig.con.on_break(); });
    entry.type(keys("An", {kIns}));
    if (by_break) {
      entry.rig.host.break_at(kKeyGap * 4);
    } else {
      entry.rig.host.key_at(kKeyGap * 4, kCtrlC);
    }
    // The line ends by an exception, so the editor has to restore insert mode and hide the cursor
    // on this path too. Unlike Enter, it starts no new line: the cursor stays just after "An" at
    // column 45.
    EXPECT_THROW(entry.read(), core::BreakHonoured);
    EXPECT_FALSE(entry.rig.con.insert_mode);
    EXPECT_FALSE(entry.rig.con.cursor_visible());
    EXPECT_EQ(entry.rig.con.cursor(), (ScreenPosition{3, 45}));
    // The break has been used up by the exception; were it still pending, the next check for a
    // break would act on it again.
    EXPECT_FALSE(entry.rig.con.break_pending().is_set());
  }
}

TEST(LineEditorTest, PromptWrapsWithoutTheFitRuleAndQuestionMarkIsAdded) {
  ServiceRig rig;
  // From column 75, "Name? " with its added question mark and space takes exactly the six cells up
  // to column 80, so the typed a lands at the start of row 2.
  rig.con.move_cursor(1, 75);
  rig.machine.key_arrived('a');
  rig.machine.key_arrived(kEnter);
  EXPECT_EQ(
      console::read_line(rig.con, Text("Name"), console::QuestionMark::Add, console::ItemEnd::Stay),
      Text("a"));
  EXPECT_EQ(row_text(rig.machine, 1).substr(74), "Name? ");
  EXPECT_EQ(row_text(rig.machine, 2).substr(0, 2), "a ");
  EXPECT_EQ(rig.con.cursor(), (ScreenPosition{2, 2})) << "stays on the line";
}

}  // namespace
