// The text screen: cells, cursor, colours and the output rules (a tab to
// the next multiple of 8, a new line that scrolls rows 1 to 24, code 7
// rings the bell).

#include "console/console.h"
#include "console/key_codes.h"
#include "core/errors.h"
#include "sound/tone_generator.h"

namespace console {

namespace {

// The system never sets a background or border colour: both stay black.
constexpr std::uint8_t kBackground = 0;
constexpr std::uint8_t kBorder = 0;

// Graphics modes 4 and 5 give way to 40-column text mode 0, and graphics mode 6 to 80-column mode
// 2, so the column count survives the change.
std::uint8_t text_mode_for(std::uint8_t mode) {
  switch (mode) {
    case 4:
    case 5:
      return 0;
    case 6:
      return 2;
    case 0:
    case 1:
    case 2:
    case 3:
    case machine::kMonochromeMode:
      return mode;
    default:
      return 3;  // any other mode: the 80-column colour text mode the screens are laid out for
  }
}

}  // namespace

Console::Console(machine::Machine& machine, sound::ToneGenerator& tones,
                 core::BreakFlag& break_pending)
    : machine_(machine), tones_(tones), break_pending_(break_pending) {}

// Read back from the video on each call and made 1-based; the console holds no copy of the
// position that could fall out of step.
ScreenPosition Console::cursor() const {
  const machine::Video& video = machine_.video();
  return ScreenPosition{static_cast<std::uint8_t>(video.cursor_row() + 1),
                        static_cast<std::uint8_t>(video.cursor_column() + 1)};
}

std::uint8_t Console::width() const {
  return static_cast<std::uint8_t>(machine_.video().width());
}

bool Console::cursor_visible() const {
  return !machine_.video().cursor_shape().hidden();
}

machine::CursorShape Console::normal_shape() const {
  return machine::normal_cursor_shape(machine_.video().mode());
}

void Console::open_screen() {
  auto& video = machine_.video();
  // The mode is set first because the cursor shape and the width used by the next two calls are
  // both taken from the current mode.
  video.set_mode(text_mode_for(video.mode()));
  hide_cursor();
  clear_screen();
}

// The key labels are off from the start and nothing turns them on, so there
// is no label row to clear and row 25 stays open to a cursor move.
void Console::hide_key_labels() {}

void Console::clear_screen() {
  // Corners are 0-based and a line count of 0 blanks the whole window, here all 25 rows, in the
  // current text attribute.
  machine_.video().scroll_up(0, 0, kLabelRow - 1, width() - 1, 0, text_attribute_);
  place_bios_cursor(1, 1);
}

void Console::set_colour(std::int16_t foreground) {
  if (foreground < 0 || foreground > 31) core::raise(core::ErrorCode::IllegalFunctionCall);
  foreground_ = static_cast<std::uint8_t>(foreground);
  // Colours 16 to 31 are 0 to 15 with the blink bit: 20 gives 0x80 | 4 = 0x84.
  const int blink = foreground_ >= 16 ? 0x80 : 0;
  text_attribute_ =
      static_cast<std::uint8_t>(blink | ((kBackground % 8) << 4) | (foreground_ % 16));
  machine_.video().set_border(static_cast<std::uint8_t>(kBorder | ((kBackground & 8) << 1)));
}

void Console::move_cursor(std::int16_t row, std::int16_t column) {
  if (row < 1 || row > kLabelRow) core::raise(core::ErrorCode::IllegalFunctionCall);
  if (column < 1 || column > width()) core::raise(core::ErrorCode::IllegalFunctionCall);
  place_bios_cursor(row, column);
}

void Console::print_text(const core::Text& text, ItemEnd end) {
  const std::size_t before = cursor().column - 1u;
  // A text too long for the rest of the row starts on a new one, unless the cursor is already in
  // column 1. At width 80 and column 71, before is 70: 10 bytes stay on the row, 11 move down.
  if (before > 0 && text.length() > width() - before) new_line();
  for (std::size_t i = 0; i < text.length(); ++i) put_char(text[i]);
  if (end == ItemEnd::NewLine) new_line();
}

void Console::print_spaces(std::int16_t n) {
  // Whole rows drop out of the count: at width 80, 85 prints 5 spaces and 80 prints none.
  const int count = n <= 0 ? 0 : n % width();
  for (int i = 0; i < count; ++i) put_char(' ');
}

void Console::put_char(std::uint8_t code) {
  switch (code) {
    case code::kBell:
      tones_.beep();
      break;
    case code::kTab:
      // Writes at least one space, so a tab from column 9 goes on to column 17. From column 80 of
      // 80 the cursor wraps to column 1, which also ends the loop.
      do write_cell(' ');
      while ((cursor().column - 1) % 8 != 0);
      break;
    case code::kLineFeed:
    case code::kEnter:
      new_line();
      break;
    case code::kFormFeed:
      clear_screen();
      break;
    case code::kRight:
      advance();
      break;
    case code::kLeft:
      cursor_left();
      break;
    default:
      write_cell(code);
      break;
  }
}

void Console::put_chars(std::string_view chars) {
  for (const char c : chars) put_char(static_cast<std::uint8_t>(c));
}

// Bell and tab are drawn as one cell each; the other codes keep their put_char effect, so code 28
// still only moves the cursor.
void Console::put_echo_char(std::uint8_t code) {
  if (code == code::kBell || code == code::kTab) {
    write_cell(code);
  } else {
    put_char(code);
  }
}

void Console::new_line() {
  const int row = cursor().row;
  if (row < kTextRows) {
    place_bios_cursor(row + 1, 1);
  } else {
    // Rows 0 to 23 here are rows 1 to 24, so row 25 is not scrolled. A new line from row 24 or
    // from row 25 ends in column 1 of row 24.
    machine_.video().scroll_up(0, 0, kTextRows - 1, width() - 1, 1, text_attribute_);
    place_bios_cursor(kTextRows, 1);
  }
}

void Console::place_cursor(ScreenPosition position) {
  place_bios_cursor(position.row, position.column);
}

void Console::show_cursor(bool tall) {
  machine::CursorShape shape = normal_shape();
  if (tall) shape.start = static_cast<std::uint8_t>(shape.end == 7 ? 4 : 8);
  machine_.video().set_cursor_shape(shape);
}

void Console::hide_cursor() {
  machine::CursorShape shape = normal_shape();
  shape.start |= machine::CursorShape::kOff;
  machine_.video().set_cursor_shape(shape);
}

void Console::write_cell(std::uint8_t code) {
  // Writing the character leaves the cursor where it is; advance then moves it, and at the last
  // column starts a new line, which may scroll.
  machine_.video().write_char(code, text_attribute_, 1);
  advance();
}

void Console::advance() {
  const ScreenPosition at = cursor();
  if (at.column == width()) {
    new_line();
  } else {
    place_bios_cursor(at.row, at.column + 1);
  }
}

// From column 1 the cursor goes to the last column of the row above; at row 1, column 1 it stays
// put.
void Console::cursor_left() {
  const ScreenPosition at = cursor();
  if (at.column > 1) {
    place_bios_cursor(at.row, at.column - 1);
  } else if (at.row > 1) {
    place_bios_cursor(at.row - 1, width());
  } else {
    place_bios_cursor(at.row, at.column);
  }
}

// Rows and columns 1-based, as the program counts them.
void Console::place_bios_cursor(int row, int column) {
  // The video counts from 0. Nothing is range-checked here: move_cursor checks its arguments
  // beforehand, while place_cursor passes its position on as given.
  machine_.video().set_cursor_position(row - 1, column - 1);
}

}  // namespace console
