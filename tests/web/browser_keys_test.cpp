// The page's key events against the PC key words the terminal back end
// gives for the same keys, and the browser's own shortcuts.

#include "host/web/browser_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using host::web::BrowserKey;
using host::web::kAlt;
using host::web::kCtrl;
using host::web::KeyMeaning;
using host::web::kShift;

// One key as the page reports it, with the word expected for it; name only labels a failure.
struct Row {
  const char* name;
  BrowserKey key;
  std::optional<std::uint16_t> word;  // nothing: no key word
};

// A key word holds the scan code in its high byte and the character in its low byte: 0x1E61 is
// scan code 1E with 'a'. Keys without a character, such as the arrows, have a low byte of 0.
TEST(BrowserKeys, GiveTheTerminalsKeyWords) {
  // Keys that share a character can still differ in scan code: Ctrl-J is 0x240A and Ctrl-Enter
  // 0x1C0A. Characters typed from outside the basic set have no scan code, as in 0x0082, and one
  // that code page 437 lacks still gives a word, 0xFF00, rather than nothing.
  const std::vector<Row> rows = {
      {"a", {"a"}, 0x1E61},
      {"Shift-A", {"A", false, kShift}, 0x1E41},
      {"y", {"y"}, 0x1579},
      {"Space", {" "}, 0x3920},
      {"Enter", {"Enter"}, 0x1C0D},
      {"keypad Enter", {"Enter", true}, 0x1C0D},
      {"Ctrl-M, which a terminal sends as Enter", {"m", false, kCtrl}, 0x1C0D},
      {"Ctrl-I, which a terminal sends as Tab", {"i", false, kCtrl}, 0x0F09},
      {"Ctrl-J", {"j", false, kCtrl}, 0x240A},
      {"Ctrl-Enter", {"Enter", false, kCtrl}, 0x1C0A},
      {"Ctrl-H", {"h", false, kCtrl}, 0x2308},
      {"Ctrl-C", {"c", false, kCtrl}, 0x2E03},
      {"Backspace", {"Backspace"}, 0x0E08},
      {"Escape", {"Escape"}, 0x011B},
      {"Tab", {"Tab"}, 0x0F09},
      {"Shift-Tab", {"Tab", false, kShift}, 0x0F00},
      {"Alt-a", {"a", false, kAlt}, 0x1E00},
      {"e acute", {"\xc3\xa9"}, 0x0082},
      {"euro sign (not in code page 437): a key refused", {"\xe2\x82\xac"}, 0xFF00},
      {"Up", {"ArrowUp"}, 0x4800},
      {"Left", {"ArrowLeft"}, 0x4B00},
      {"Ctrl-Left", {"ArrowLeft", false, kCtrl}, 0x7300},
      {"Home", {"Home"}, 0x4700},
      {"PgDn", {"PageDown"}, 0x5100},
      {"Insert", {"Insert"}, 0x5200},
      {"Delete", {"Delete"}, 0x5300},
      {"F1", {"F1"}, 0x3B00},
      {"F10", {"F10"}, 0x4400},
      {"Shift-F1", {"F1", false, kShift}, 0x5400},
      {"F11 (enhanced keyboard only)", {"F11"}, std::nullopt},
      {"Shift alone", {"Shift"}, std::nullopt},
      {"an unnamed key", {"Unidentified"}, std::nullopt},
  };
  for (const Row& row : rows) {
    const KeyMeaning meaning = host::web::key_meaning(row.key);
    // For a key without a word only the kind is checked; the word field is left open.
    if (row.word) {
      EXPECT_EQ(meaning.kind, KeyMeaning::kWord) << row.name;
      EXPECT_EQ(meaning.word, *row.word) << row.name << std::hex << " got 0x" << meaning.word;
    } else {
      EXPECT_EQ(meaning.kind, KeyMeaning::kNone) << row.name;
    }
  }
}

TEST(BrowserKeys, CtrlPauseIsCtrlBreak) {
  EXPECT_EQ(host::web::key_meaning({"Pause", false, kCtrl}).kind, KeyMeaning::kBreak);
  // Ctrl+Pause reaches the page as "Cancel" on some keyboards.
  EXPECT_EQ(host::web::key_meaning({"Cancel", false, kCtrl}).kind, KeyMeaning::kBreak);
  // Pause counts as a break only together with Ctrl.
  EXPECT_EQ(host::web::key_meaning({"Pause"}).kind, KeyMeaning::kNone);
}

TEST(BrowserKeys, LeaveReloadAndClosingToTheBrowser) {
  // With Shift held the page reports a capital "R", so both spellings of the reload key are tried.
  // F4 is left to the browser with either Alt or Ctrl.
  for (const BrowserKey key :
       {BrowserKey{"F5"}, BrowserKey{"r", false, kCtrl}, BrowserKey{"R", false, kCtrl | kShift},
        BrowserKey{"w", false, kCtrl}, BrowserKey{"F4", false, kAlt},
        BrowserKey{"F4", false, kCtrl}}) {
    EXPECT_TRUE(host::web::browser_shortcut(key)) << key.key << " " << key.modifiers;
  }
  // The same keys without a modifier belong to the program, and so does Ctrl-M, which stands for
  // Enter: holding Ctrl alone does not make a shortcut.
  for (const BrowserKey key :
       {BrowserKey{"r"}, BrowserKey{"F4"}, BrowserKey{"Enter"}, BrowserKey{"m", false, kCtrl}}) {
    EXPECT_FALSE(host::web::browser_shortcut(key)) << key.key << " " << key.modifiers;
  }
}

}  // namespace
