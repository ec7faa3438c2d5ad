// The text screen: cells, cursor, colours and the output rules.

#include "console/console.h"
#include "core/errors.h"
#include "sound/tone_generator.h"

namespace console {

namespace {

constexpr int kTextRows = 24;
constexpr int kLabelRow = 25;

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
    case 7:
      return mode;
    default:
      return 3;  // any other mode: the 80-column colour text mode the screens are laid out for
  }
}

}  // namespace

Console::Console(machine::Machine& machine, sound::ToneGenerator& tones,
                 core::BreakFlag& break_pending)
    : machine_(machine), tones_(tones), break_pending_(break_pending) {}

machine::CursorShape Console::normal_shape() const {
  return machine_.video().mode() == 7 ? machine::CursorShape{11, 12} : machine::CursorShape{6, 7};
}

void Console::open_screen() {
  auto& video = machine_.video();
  video.set_mode(text_mode_for(video.mode()));
  width_ = static_cast<std::uint8_t>(video.width());
  hide_cursor();
  clear_screen();
}

void Console::hide_key_labels() {
  if (!key_labels_on_) return;
  key_labels_on_ = false;
  machine_.video().scroll_up(kLabelRow - 1, 0, kLabelRow - 1, width_ - 1, 0, text_attribute_);
}

void Console::clear_screen() {
  machine_.video().scroll_up(0, 0, kLabelRow - 1, width_ - 1, 0, text_attribute_);
  cursor_ = ScreenPosition{1, 1};
  place_bios_cursor();
}

void Console::set_colour(std::int16_t foreground) {
  if (foreground < 0 || foreground > 31) core::raise(core::ErrorCode::IllegalFunctionCall);
  foreground_ = static_cast<std::uint8_t>(foreground);
  const int blink = foreground_ >= 16 ? 0x80 : 0;
  text_attribute_ =
      static_cast<std::uint8_t>(blink | ((background_ % 8) << 4) | (foreground_ % 16));
  machine_.video().set_border(static_cast<std::uint8_t>(border_ | ((background_ & 8) << 1)));
}

void Console::move_cursor(std::int16_t row, std::int16_t column) {
  const int last_row = key_labels_on_ ? kTextRows : kLabelRow;
  if (row < 1 || row > last_row) core::raise(core::ErrorCode::IllegalFunctionCall);
  if (column < 1 || column > width_) core::raise(core::ErrorCode::IllegalFunctionCall);
  cursor_ = ScreenPosition{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)};
  place_bios_cursor();
}

void Console::print_text(const core::Text& text, ItemEnd end) {
  const std::size_t before = cursor_.column - 1u;
  if (before > 0 && text.length() > width_ - before) new_line();
  for (std::size_t i = 0; i < text.length(); ++i) put_char(text[i]);
  if (end == ItemEnd::NewLine) new_line();
}

void Console::print_spaces(std::int16_t n) {
  const int count = n <= 0 ? 0 : n % width_;
  for (int i = 0; i < count; ++i) put_char(' ');
}

void Console::put_char(std::uint8_t code) {
  switch (code) {
    case 7:
      tones_.beep();
      break;
    case 9:
      do write_cell(' ');
      while ((cursor_.column - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      new_line();
      break;
    case 12:
      clear_screen();
      break;
    case 28:
      advance();
      break;
    case 29:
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

void Console::put_echo_char(std::uint8_t code) {
  if (code == 7 || code == 9) {
    write_cell(code);
  } else {
    put_char(code);
  }
}

void Console::new_line() {
  cursor_.column = 1;
  if (cursor_.row < kTextRows) {
    ++cursor_.row;
  } else {
    machine_.video().scroll_up(0, 0, kTextRows - 1, width_ - 1, 1, text_attribute_);
    cursor_.row = kTextRows;
  }
  place_bios_cursor();
}

void Console::place_cursor(ScreenPosition position) {
  cursor_ = position;
  place_bios_cursor();
}

void Console::show_cursor(bool tall) {
  machine::CursorShape shape = normal_shape();
  if (tall) shape.start = static_cast<std::uint8_t>(shape.end == 7 ? 4 : 8);
  machine_.video().set_cursor_shape(shape);
  cursor_visible_ = true;
}

void Console::hide_cursor() {
  machine::CursorShape shape = normal_shape();
  shape.start |= 0x20;
  machine_.video().set_cursor_shape(shape);
  cursor_visible_ = false;
}

void Console::write_cell(std::uint8_t code) {
  place_bios_cursor();
  machine_.video().write_char(code, text_attribute_, 1);
  advance();
}

void Console::advance() {
  if (++cursor_.column > width_) {
    new_line();
  } else {
    place_bios_cursor();
  }
}

void Console::cursor_left() {
  if (cursor_.column > 1) {
    --cursor_.column;
  } else if (cursor_.row > 1) {
    --cursor_.row;
    cursor_.column = width_;
  }
  place_bios_cursor();
}

void Console::place_bios_cursor() {
  machine_.video().set_cursor_position(cursor_.row - 1, cursor_.column - 1);
}

}  // namespace console
