#pragma once
// Line input: a prompt, an on-screen line editor on the keyboard, and the
// conversion of the typed line into one text value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_types.h"
#include "core/text.h"

namespace console {

// Edits one line in place on the screen. Every character of the line fills
// exactly one cell, so the cursor always stands on the cell of character
// edit_index counted from entry_start in reading order.
class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;

  explicit LineEditor(Console& console) : con_(console) {}

  // Edits from the cursor until Enter and returns the line. Ctrl-C and
  // Ctrl-Break throw core::BreakHonoured.
  std::string edit();

  // The steps of edit, for callers that feed the keys themselves:
  // begin starts an empty line at the cursor; handle acts on one key and
  // returns true when that key ended the line.
  void begin();
  bool handle(KeyPress key);

  std::string_view line() const;
  std::size_t edit_index() const { return edit_index_; }
  ScreenPosition entry_start() const { return entry_start_; }
  // The cell just after the last character.
  ScreenPosition entry_end() const;

 private:
  void act(std::uint8_t code);
  void erase_entry();
  void move_right();
  void move_left();
  void cut_to_end();
  void delete_here();
  void tab();
  void type(std::uint8_t c);
  void insert(std::uint8_t c);
  void overwrite(std::uint8_t c);
  void write(std::uint8_t code);
  void blank_cells(std::size_t count);
  ScreenPosition cell_of(std::size_t index) const;

  Console& con_;
  std::array<std::uint8_t, kMaxLength> line_buffer_{};
  std::size_t line_length_ = 0;
  std::size_t edit_index_ = 0;
  ScreenPosition entry_start_{};
};

// The code a key stands for in the editor: extended keys (character code 0)
// through their scan code, nullopt for an extended key the editor refuses.
std::optional<std::uint8_t> editor_code(KeyPress key);

// The value of a typed line, or nullopt when it is not exactly one text
// item (a comma outside double quotes, or anything after a closing one).
std::optional<std::string> convert_line(std::string_view line);

// How read_line makes the accepted value into a Text; an error from it is
// answered with "Overflow" and the line is asked for again.
using TextMaker = std::function<core::Text(std::string_view)>;

// Writes the prompt (and "? " unless no_question_mark), edits a line and
// returns its value, asking again with "?Redo from start" while the line
// does not convert. A new line follows Enter unless stay_on_line.
core::Text read_line(Console& console, const core::Text& prompt, bool no_question_mark,
                     bool stay_on_line, const TextMaker& make_text = {});

}  // namespace console
