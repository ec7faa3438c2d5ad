#pragma once

#include <cstdint>

namespace console {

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
