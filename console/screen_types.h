#pragma once
// The small types of the console: a cell position, how a printed item ends,
// a key as the keyboard service gives it, and the rows of the text screen.

#include <cstdint>

namespace console {

// Rows 1 to 24 hold the text and scroll; row 25 holds the key labels and is
// written only by a cursor move to it.
inline constexpr int kTextRows = 24;
inline constexpr int kLabelRow = 25;

// One cell of the screen, 1-based, row first.
struct ScreenPosition {
  std::uint8_t row = 1;
  std::uint8_t column = 1;
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

enum class ItemEnd { Stay, NewLine };

// One key as the keyboard service delivers it; char_code 0 is an extended key.
struct KeyPress {
  std::uint8_t char_code = 0;
  std::uint8_t scan_code = 0;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

}  // namespace console
