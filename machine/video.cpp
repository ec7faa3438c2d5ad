/*
 * Keeps the display as a grid of cells and applies the video service's operations to it. The mode
 * fixes the width, which bounds the cursor, scrolling and line wrap. Each operation ends in
 * changed(), even when it stores equal values, so a new generation() means the display may differ.
 */
#include "machine/video.h"

#include <algorithm>

namespace machine {

namespace {

int width_of_mode(std::uint8_t mode) {
  return (mode == 0 || mode == 1 || mode == 4 || mode == 5) ? 40 : 80;
}

}  // namespace

Video::Video(std::uint8_t initial_mode) : mode_(initial_mode), width_(width_of_mode(initial_mode)) {
  shape_ = normal_cursor_shape(mode_);
}

// The border colour survives a mode set.
void Video::set_mode(std::uint8_t mode) {
  mode_ = mode;
  width_ = width_of_mode(mode);
  for (auto& row : cells_) row.fill(Cell{});
  cursor_row_ = 0;
  cursor_column_ = 0;
  shape_ = normal_cursor_shape(mode);
  changed();
}

void Video::set_cursor_position(int row, int column) {
  cursor_row_ = std::clamp(row, 0, kRows - 1);
  cursor_column_ = std::clamp(column, 0, width_ - 1);
  changed();
}

void Video::set_cursor_shape(CursorShape shape) {
  shape_ = shape;
  changed();
}

void Video::scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attribute) {
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, width_ - 1);
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  // Rows go from top to bottom so that each source row is read before it is overwritten.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const int from = r + lines;
      cells_[r][c] = from <= bottom ? cells_[from][c] : Cell{0x20, attribute};
    }
  }
  changed();
}

void Video::write_char(std::uint8_t code, std::uint8_t attribute, int count) {
  int row = cursor_row_;
  int column = cursor_column_;
  // A run wraps to the next row and stops after the last one: 5 copies from column 78 of 80 fill
  // 78 and 79, then 0 to 2 below.
  for (int i = 0; i < count && row < kRows; ++i) {
    cells_[row][column] = Cell{code, attribute};
    if (++column == width_) {
      column = 0;
      ++row;
    }
  }
  changed();
}

void Video::set_border(std::uint8_t colour) {
  border_ = colour;
  changed();
}

}  // namespace machine
