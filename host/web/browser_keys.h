#pragma once
// From the browser's key events to the PC's key words, through the same key
// words as the terminal back end: a key event is described as the key the
// terminal's decoder would read for it, and that key gives its word.

#include <cstdint>
#include <string_view>

namespace host::web {

// The modifier bits of a key event.
inline constexpr int kShift = 1;
inline constexpr int kAlt = 2;
inline constexpr int kCtrl = 4;

struct BrowserKey {
  std::string_view key;  // KeyboardEvent.key: "a", "Enter", "ArrowUp", "F1", ...
  bool numpad = false;   // KeyboardEvent.location is the numeric keypad
  int modifiers = 0;
};

// What a key event is to the program.
struct KeyMeaning {
  enum Kind { kNone, kWord, kBreak } kind = kNone;
  std::uint16_t word = 0;
};

KeyMeaning key_meaning(const BrowserKey& key);

// The browser's own shortcuts that the page leaves to it: reload and
// closing the tab or window.
bool browser_shortcut(const BrowserKey& key);

}  // namespace host::web
