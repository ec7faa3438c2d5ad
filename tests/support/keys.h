#pragma once
// Key words of the PC keyboard that the tests press, and a way to catch the
// numbered error of an operation.

#include <cstdint>
#include <functional>

#include "console/key_codes.h"
#include "core/errors.h"
#include "machine/keyboard.h"

namespace testing_support {

// Key words (scan code, character code) as the keyboard service gives them.
inline namespace keys {
using machine::key_word;

inline constexpr std::uint16_t kEnter = key_word(console::code::kEnter, 0x1C);
inline constexpr std::uint16_t kCtrlEnter = key_word(console::code::kLineFeed, 0x1C);
inline constexpr std::uint16_t kEsc = key_word(console::code::kEsc, 0x01);
inline constexpr std::uint16_t kCtrlC = key_word(console::code::kBreak, 0x2E);
inline constexpr std::uint16_t kCtrlG = key_word(console::code::kBell, 0x22);
inline constexpr std::uint16_t kBackspace = key_word(console::code::kBackspace, 0x0E);
inline constexpr std::uint16_t kTab = key_word(console::code::kTab, 0x0F);
inline constexpr std::uint16_t kSpace = key_word(' ', 0x39);
inline constexpr std::uint16_t kUpperA = key_word('A', 0x1E);
inline constexpr std::uint16_t kUpperY = key_word('Y', 0x15);
inline constexpr std::uint16_t kLowerY = key_word('y', 0x15);
inline constexpr std::uint16_t kUpperN = key_word('N', 0x31);
inline constexpr std::uint16_t kLowerQ = key_word('q', 0x10);
// Extended keys: character code 0 and the key's scan code.
inline constexpr std::uint16_t kF1 = key_word(0, 0x3B);
inline constexpr std::uint16_t kF10 = key_word(0, 0x44);
inline constexpr std::uint16_t kHome = key_word(0, 0x47);
inline constexpr std::uint16_t kUp = key_word(0, 0x48);
inline constexpr std::uint16_t kLeft = key_word(0, 0x4B);
inline constexpr std::uint16_t kRight = key_word(0, 0x4D);
inline constexpr std::uint16_t kEnd = key_word(0, 0x4F);
inline constexpr std::uint16_t kDown = key_word(0, 0x50);
inline constexpr std::uint16_t kIns = key_word(0, 0x52);
inline constexpr std::uint16_t kDel = key_word(0, 0x53);
inline constexpr std::uint16_t kCtrlEnd = key_word(0, 0x75);
inline constexpr std::uint16_t kCtrlPgDn = key_word(0, 0x76);
}  // namespace keys

// The code of the error that `f` raises, or 0 when it raises none.
inline int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Error& e) {
    return e.code;
  }
  return 0;
}

}  // namespace testing_support
