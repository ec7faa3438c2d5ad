// Line input: the line editor, the refusal sound, the conversion of a line
// into one value and read_line with its redo sequence.

#include "console/line_editor.h"

#include <algorithm>
#include <new>

#include "core/errors.h"
#include "sound/tone_generator.h"

namespace console {

namespace {

constexpr int kTextRows = 24;
constexpr int kLastRow = 25;

struct ExtendedKey {
  std::uint8_t scan_code;
  std::uint8_t code;
};

// Extended keys and the codes the editor takes them as; every other
// extended key is refused.
constexpr std::array<ExtendedKey, 14> kExtendedKeys{{
    {0x4B, 29},   // Left
    {0x4D, 28},   // Right
    {0x48, 30},   // Up
    {0x50, 31},   // Down
    {0x47, 11},   // Home
    {0x4F, 14},   // End
    {0x52, 18},   // Ins
    {0x53, 127},  // Del
    {0x73, 2},    // Ctrl-Left
    {0x74, 6},    // Ctrl-Right
    {0x75, 5},    // Ctrl-End
    {0x76, 1},    // Ctrl-PgDn
    {0x77, 12},   // Ctrl-Home
    {0x1C, 10},   // code 0 with the Enter key's scan code
}};

bool ends_insert_mode(std::uint8_t code) {
  switch (code) {
    case 13:  // Enter
    case 3:   // break
    case 27:  // Esc
    case 28:  // Right
    case 29:  // Left
    case 14:  // End
    case 5:   // Ctrl-End
      return true;
    default:
      return false;
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_blanks(std::string_view line, std::size_t i) {
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

// The value as a Text; an error in making it is reported as "Overflow".
std::optional<core::Text> make_value(Console& console, std::string_view value,
                                     const TextMaker& make_text) {
  try {
    return make_text ? make_text(value) : core::Text(value);
  } catch (const core::Error&) {
  } catch (const std::bad_alloc&) {
  }
  console.put_chars("Overflow");
  console.new_line();
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> editor_code(KeyPress key) {
  if (key.char_code != 0) return key.char_code;
  for (const ExtendedKey& k : kExtendedKeys) {
    if (k.scan_code == key.scan_code) return k.code;
  }
  return std::nullopt;
}

std::string LineEditor::edit() {
  begin();
  for (;;) {
    con_.show_cursor(con_.insert_mode);
    const KeyPress key = con_.wait_key();
    con_.hide_cursor();
    if (handle(key)) return std::string(line());
  }
}

void LineEditor::begin() {
  entry_start_ = con_.cursor();
  line_length_ = 0;
  edit_index_ = 0;
}

bool LineEditor::handle(KeyPress key) {
  const std::optional<std::uint8_t> code = editor_code(key);
  if (!code) {
    con_.tones().refuse();
    return false;
  }
  if (ends_insert_mode(*code)) con_.insert_mode = false;
  if (*code == 13) return true;  // the whole line, wherever the cursor is
  if (*code == 3) throw core::BreakHonoured{};
  act(*code);
  return false;
}

std::string_view LineEditor::line() const {
  return std::string_view(reinterpret_cast<const char*>(line_buffer_.data()), line_length_);
}

ScreenPosition LineEditor::entry_end() const {
  return cell_of(line_length_);
}

void LineEditor::act(std::uint8_t code) {
  switch (code) {
    case 27:  // Esc
      erase_entry();
      break;
    case 28:  // Right
      move_right();
      break;
    case 29:  // Left
      move_left();
      break;
    case 14:  // End
      con_.place_cursor(entry_end());
      edit_index_ = line_length_;
      break;
    case 5:  // Ctrl-End
      cut_to_end();
      break;
    case 18:  // Ins; the cursor shape follows at the next wait
      con_.insert_mode = !con_.insert_mode;
      break;
    case 8:  // Backspace
      if (edit_index_ > 0) {
        move_left();
        delete_here();
      }
      break;
    case 127:  // Del
      if (edit_index_ < line_length_) delete_here();
      break;
    case 9:  // Tab
      tab();
      break;
    case 2:   // Ctrl-Left
    case 6:   // Ctrl-Right
    case 10:  // Ctrl-Enter
    case 11:  // Home
    case 12:  // Ctrl-Home
    case 30:  // Up
    case 31:  // Down
      con_.tones().refuse();
      break;
    default:
      type(code);
      break;
  }
}

void LineEditor::erase_entry() {
  con_.place_cursor(entry_start_);
  blank_cells(line_length_);
  con_.place_cursor(entry_start_);
  begin();
}

void LineEditor::move_right() {
  if (edit_index_ >= line_length_) return;
  write(28);
  ++edit_index_;
}

void LineEditor::move_left() {
  if (edit_index_ == 0) return;
  con_.put_char(29);
  --edit_index_;
}

void LineEditor::cut_to_end() {
  blank_cells(line_length_ - edit_index_);
  con_.place_cursor(cell_of(edit_index_));
  line_length_ = edit_index_;
}

void LineEditor::delete_here() {
  auto* const buffer = line_buffer_.data();
  std::copy(buffer + edit_index_ + 1, buffer + line_length_, buffer + edit_index_);
  --line_length_;
  for (std::size_t i = edit_index_; i < line_length_; ++i) write(buffer[i]);
  write(' ');  // over the cell that held the last character
  con_.place_cursor(cell_of(edit_index_));
}

void LineEditor::tab() {
  const std::size_t n = 8u - con_.cursor().column % 8u;
  if (line_length_ + n >= kMaxLength) {
    con_.tones().refuse();
    return;
  }
  for (std::size_t i = 0; i < n; ++i) type(' ');
}

// Code 7 is taken into the line like any other character. The echo draws it
// as its picture instead of sounding the bell, so that it fills one cell as
// every other character of the line does and the screen and the line stay in
// step.
void LineEditor::type(std::uint8_t c) {
  if (con_.insert_mode && edit_index_ < line_length_) {
    insert(c);
  } else {
    overwrite(c);
  }
}

void LineEditor::insert(std::uint8_t c) {
  if (line_length_ == kMaxLength) {
    con_.tones().refuse();
    return;
  }
  auto* const buffer = line_buffer_.data();
  std::copy_backward(buffer + edit_index_, buffer + line_length_, buffer + line_length_ + 1);
  buffer[edit_index_] = c;
  ++line_length_;
  for (std::size_t i = edit_index_; i < line_length_; ++i) write(buffer[i]);
  ++edit_index_;
  con_.place_cursor(cell_of(edit_index_));
}

void LineEditor::overwrite(std::uint8_t c) {
  if (edit_index_ == kMaxLength) {
    con_.tones().refuse();
    return;
  }
  line_buffer_[edit_index_] = c;
  write(c);
  ++edit_index_;
  line_length_ = std::max(line_length_, edit_index_);
}

// One cell written (or, for code 28, passed) at the cursor. Leaving the last
// column of row 24 or 25 scrolls the text area, and the start of the entry
// goes up with its text.
void LineEditor::write(std::uint8_t code) {
  const ScreenPosition before = con_.cursor();
  con_.put_echo_char(code);
  const bool scrolled = before.column == con_.width() && before.row >= kTextRows;
  if (scrolled && entry_start_.row > 1 && entry_start_.row <= kTextRows) --entry_start_.row;
}

void LineEditor::blank_cells(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) write(' ');
}

ScreenPosition LineEditor::cell_of(std::size_t index) const {
  const std::size_t width = con_.width();
  const std::size_t linear = (entry_start_.row - 1u) * width + (entry_start_.column - 1u) + index;
  const std::size_t row = std::min<std::size_t>(linear / width + 1, kLastRow);
  return ScreenPosition{static_cast<std::uint8_t>(row),
                        static_cast<std::uint8_t>(linear % width + 1)};
}

std::optional<std::string> convert_line(std::string_view line) {
  std::size_t i = skip_blanks(line, 0);
  std::string value;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    value = line.substr(i + 1, end - i - 1);
    i = close == std::string_view::npos ? end : close + 1;
  } else {
    const std::size_t end = std::min(line.find(',', i), line.size());
    value = line.substr(i, end - i);
    value.erase(value.find_last_not_of(' ') + 1);
    i = end;
  }
  if (skip_blanks(line, i) != line.size()) return std::nullopt;
  return value;
}

core::Text read_line(Console& console, const core::Text& prompt, bool no_question_mark,
                     bool stay_on_line, const TextMaker& make_text) {
  for (;;) {
    console.put_chars(prompt.bytes());
    if (!no_question_mark) console.put_chars("? ");
    const std::string line = LineEditor(console).edit();
    if (!stay_on_line) console.new_line();
    if (const std::optional<std::string> value = convert_line(line)) {
      if (std::optional<core::Text> text = make_value(console, *value, make_text)) return *text;
    }
    console.put_chars("?Redo from start");
    console.new_line();
  }
}

}  // namespace console
