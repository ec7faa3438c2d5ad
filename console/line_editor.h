#pragma once
// The line editor of line input: the typed line kept in step with its cells
// on the screen, the keys it takes (Enter ends the line, Esc erases it) and
// the extended keys it refuses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_types.h"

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
  void act(std::uint8_t action);
  void refuse();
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
  // The keys handled, and which of them was last refused at what tick:
  // refusals in a burst sound once.
  std::size_t keys_ = 0;
  std::size_t refused_key_ = 0;
  std::uint32_t refused_at_ = 0;
};

// The code a key stands for in the editor: extended keys (character code 0)
// through their scan code, nullopt for an extended key the editor refuses.
std::optional<std::uint8_t> editor_code(KeyPress key);

}  // namespace console
