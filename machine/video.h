#pragma once
// The video adapter of the stand-in PC: 25 rows of up to 80 cells of
// (character code, attribute), the cursor and its shape, the border colour.
// Rows and columns here are 0-based, as the video service counts them.

#include <array>
#include <cstdint>

namespace machine {

struct Cell {
  std::uint8_t code = 0x20;
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The monochrome text mode, whose cells are taller than the colour modes'.
inline constexpr std::uint8_t kMonochromeMode = 7;

struct CursorShape {
  static constexpr std::uint8_t kOff = 0x20;  // in start: no cursor shows
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool hidden() const { return (start & kOff) != 0; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// The cursor a mode starts with: the two lowest scan lines of its cells.
inline constexpr CursorShape normal_cursor_shape(std::uint8_t mode) {
  return mode == kMonochromeMode ? CursorShape{11, 12} : CursorShape{6, 7};
}

class Video {
 public:
  static constexpr int kRows = 25;
  static constexpr int kMaxColumns = 80;

  explicit Video(std::uint8_t initial_mode = 3);

  std::uint8_t mode() const { return mode_; }
  // Sets a mode and blanks the display, also when it was already in force.
  void set_mode(std::uint8_t mode);
  int width() const { return width_; }

  const Cell& cell(int row, int column) const { return cells_[row][column]; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  void set_cursor_position(int row, int column);
  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(CursorShape shape);

  // Scrolls the window up by `lines`, blanking the rows it frees with
  // `attribute`; 0 lines blanks the whole window.
  void scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attribute);
  // Writes `count` copies of the character at the cursor; the cursor stays.
  void write_char(std::uint8_t code, std::uint8_t attribute, int count);

  std::uint8_t border() const { return border_; }
  void set_border(std::uint8_t colour);

  // Grows with every change of what the display shows.
  std::uint64_t generation() const { return generation_; }

 private:
  void changed() { ++generation_; }

  std::uint8_t mode_;
  int width_ = 80;
  std::array<std::array<Cell, kMaxColumns>, kRows> cells_{};
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  CursorShape shape_{};
  std::uint8_t border_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace machine
