// The line editor: each key of line input acted on in the line and on the
// screen (Esc erases the line, Ins toggles insert mode, Enter ends it); a
// key it does not take gets the tone generator's refusal sound.

#include "console/line_editor.h"

#include <algorithm>

#include "console/key_codes.h"
#include "core/errors.h"
#include "sound/tone_generator.h"

namespace console {

namespace {

struct ExtendedKey {
  std::uint8_t scan_code;
  std::uint8_t code;
};

// Extended keys and the codes the editor takes them as; every other
// extended key is refused.
constexpr std::array<ExtendedKey, 14> kExtendedKeys{{
    {0x4B, code::kLeft},
    {0x4D, code::kRight},
    {0x48, code::kUp},
    {0x50, code::kDown},
    {0x47, code::kHome},
    {0x4F, code::kEnd},
    {0x52, code::kIns},
    {0x53, code::kDel},
    {0x73, code::kCtrlLeft},
    {0x74, code::kCtrlRight},
    {0x75, code::kCtrlEnd},
    {0x76, code::kCtrlPgDn},
    {0x77, code::kCtrlHome},
    {0x1C, code::kLineFeed},  // code 0 with the Enter key's scan code
}};

bool ends_insert_mode(std::uint8_t code) {
  switch (code) {
    case code::kEnter:
    case code::kBreak:
    case code::kEsc:
    case code::kRight:
    case code::kLeft:
    case code::kEnd:
    case code::kCtrlEnd:
      return true;
    default:
      return false;
  }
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
  ++keys_;
  const std::optional<std::uint8_t> action = editor_code(key);
  if (!action) {
    refuse();
    return false;
  }
  if (ends_insert_mode(*action)) con_.insert_mode = false;
  if (*action == code::kEnter) return true;  // the whole line, wherever the cursor is
  if (*action == code::kBreak) throw core::BreakHonoured{};
  act(*action);
  return false;
}

std::string_view LineEditor::line() const {
  return std::string_view(reinterpret_cast<const char*>(line_buffer_.data()), line_length_);
}

ScreenPosition LineEditor::entry_end() const {
  return cell_of(line_length_);
}

void LineEditor::act(std::uint8_t action) {
  switch (action) {
    case code::kEsc:
      erase_entry();
      break;
    case code::kRight:
      move_right();
      break;
    case code::kLeft:
      move_left();
      break;
    case code::kEnd:
      con_.place_cursor(entry_end());
      edit_index_ = line_length_;
      break;
    case code::kCtrlEnd:
      cut_to_end();
      break;
    case code::kIns:  // the cursor shape follows at the next wait
      con_.insert_mode = !con_.insert_mode;
      break;
    case code::kBackspace:
      if (edit_index_ > 0) {
        move_left();
        delete_here();
      }
      break;
    case code::kDel:
      if (edit_index_ < line_length_) delete_here();
      break;
    case code::kTab:
      tab();
      break;
    case code::kCtrlLeft:
    case code::kCtrlRight:
    case code::kLineFeed:
    case code::kHome:
    case code::kCtrlHome:
    case code::kUp:
    case code::kDown:
      refuse();
      break;
    default:
      type(action);
      break;
  }
}

// A key refused right after a refused key, while that refusal would still
// be sounding (it lasts two clock ticks), is refused in silence: a paste
// past the end of the line sounds the refusal once, and the keys after it
// are taken at once instead of a refusal's length each.
void LineEditor::refuse() {
  constexpr std::uint32_t kRefusalTicks = 2;
  const std::uint32_t now = con_.clock_ticks();
  const std::uint32_t since = (now + machine::kTicksPerDay - refused_at_) % machine::kTicksPerDay;
  const bool burst = refused_key_ != 0 && refused_key_ + 1 == keys_ && since < kRefusalTicks;
  refused_key_ = keys_;
  refused_at_ = now;
  if (!burst) con_.tones().refuse();
}

void LineEditor::erase_entry() {
  con_.place_cursor(entry_start_);
  blank_cells(line_length_);
  con_.place_cursor(entry_start_);
  begin();
}

void LineEditor::move_right() {
  if (edit_index_ >= line_length_) return;
  write(code::kRight);
  ++edit_index_;
}

void LineEditor::move_left() {
  if (edit_index_ == 0) return;
  con_.put_char(code::kLeft);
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
    refuse();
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
    refuse();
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
    refuse();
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
  const std::size_t row = std::min<std::size_t>(linear / width + 1, kLabelRow);
  return ScreenPosition{static_cast<std::uint8_t>(row),
                        static_cast<std::uint8_t>(linear % width + 1)};
}

}  // namespace console
