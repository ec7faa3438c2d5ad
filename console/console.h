#pragma once
// The console: the text screen and the keyboard of the system (PRINT,
// LOCATE, COLOR, the cursor, a key poll), written against the video and
// keyboard services of the machine. The cursor, the width and the cursor's
// visibility are read from the video adapter, which holds them.

#include <cstdint>
#include <string_view>

#include "console/screen_types.h"
#include "core/break_flag.h"
#include "core/text.h"
#include "machine/machine.h"

namespace sound {
class ToneGenerator;
}

namespace console {

class Console {
 public:
  Console(machine::Machine& machine, sound::ToneGenerator& tones, core::BreakFlag& break_pending);

  // --- text screen
  void open_screen();
  void hide_key_labels();
  void clear_screen();
  void set_colour(std::int16_t foreground);
  void move_cursor(std::int16_t row, std::int16_t column);
  void print_text(const core::Text& text, ItemEnd end);
  void print_spaces(std::int16_t n);
  void put_char(std::uint8_t code);
  // Each byte of `chars` as put_char writes it.
  void put_chars(std::string_view chars);
  void new_line();
  // Writes as put_char does, except that codes 7 and 9 show as their
  // pictures: line input needs every character of a line in one cell.
  void put_echo_char(std::uint8_t code);
  // Places the cursor on a cell without any check (line input's own moves).
  void place_cursor(ScreenPosition position);

  // The hardware cursor: the normal shape, or a taller block (insert mode).
  void show_cursor(bool tall = false);
  void hide_cursor();

  // --- keys
  core::Text poll_key();
  KeyPress wait_key();
  // The Ctrl-Break service: silences the tone and records the break.
  void on_break();

  // --- state
  ScreenPosition cursor() const;
  std::uint8_t width() const;
  std::uint8_t foreground() const { return foreground_; }
  std::uint8_t text_attribute() const { return text_attribute_; }
  bool cursor_visible() const;
  core::BreakFlag& break_pending() { return break_pending_; }
  // The clock tick count of the time of day (the BIOS's own count).
  std::uint32_t clock_ticks() const { return machine_.ticks_since_midnight(); }
  sound::ToneGenerator& tones() { return tones_; }
  bool insert_mode = false;  // kept by line input between lines

 private:
  void write_cell(std::uint8_t code);
  void advance();
  void cursor_left();
  void place_bios_cursor(int row, int column);
  machine::CursorShape normal_shape() const;

  machine::Machine& machine_;
  sound::ToneGenerator& tones_;
  core::BreakFlag& break_pending_;
  std::uint8_t foreground_ = 7;
  std::uint8_t text_attribute_ = 0x07;
};

}  // namespace console
