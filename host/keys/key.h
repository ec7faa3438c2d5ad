#pragma once
// A key as a host reads it, before the PC's keyboard service has a word for
// it: a typed character, a numbered function key or a named key, each with
// the modifiers held. The terminal's decoder and the page's key events
// both describe what was pressed this way.

#include <cstdint>

namespace host {

// The modifier bits of a key.
inline constexpr int kKeyShift = 1;
inline constexpr int kKeyAlt = 2;
inline constexpr int kKeyCtrl = 4;

enum class KeyName : std::uint8_t {
  kEnter,
  kKeypadEnter,
  kEscape,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kFind,    // where some terminals put Home
  kSelect,  // where some terminals put End
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kBegin,  // the keypad's middle key without Num Lock: the PC reports none
};

struct Key {
  enum class Kind : std::uint8_t { kCharacter, kFunction, kNamed };

  Kind kind = Kind::kCharacter;
  char32_t character = 0;          // kCharacter: its code point, Shift already in it
  int function = 0;                // kFunction: F1 is 1; F13 to F60 as terminfo numbers them
  KeyName name = KeyName::kEnter;  // kNamed
  int modifiers = 0;               // kKeyShift | kKeyAlt | kKeyCtrl

  static constexpr Key typed(char32_t c, int modifiers = 0) {
    return {Kind::kCharacter, c, 0, KeyName::kEnter, modifiers};
  }
  static constexpr Key numbered(int number, int modifiers = 0) {
    return {Kind::kFunction, 0, number, KeyName::kEnter, modifiers};
  }
  static constexpr Key named(KeyName n, int modifiers = 0) {
    return {Kind::kNamed, 0, 0, n, modifiers};
  }

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

}  // namespace host
