#pragma once
// Key words of the PC keyboard that the tests press, and a way to catch the
// numbered error of an operation.

#include <cstdint>
#include <functional>

#include "core/errors.h"
#include "machine/keyboard.h"

namespace testing_support {

inline constexpr std::uint16_t kEnter = machine::key_word(13, 0x1C);
inline constexpr std::uint16_t kUpperY = machine::key_word('Y', 0x15);
inline constexpr std::uint16_t kLowerY = machine::key_word('y', 0x15);
inline constexpr std::uint16_t kUpperN = machine::key_word('N', 0x31);
inline constexpr std::uint16_t kSpace = machine::key_word(' ', 0x39);
inline constexpr std::uint16_t kCtrlC = machine::key_word(3, 0x2E);
inline constexpr std::uint16_t kF1 = machine::key_word(0, 59);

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
