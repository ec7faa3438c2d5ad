#include "host/terminal/output/renderer.h"

#include <algorithm>

#include "host/code_page/cp437.h"
#include "host/terminal/terminfo.h"

namespace host {

namespace {

// The PC numbers its colours blue first, the terminal red first.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sixteen colours of the PC colour text mode.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::string rgb(int selector, std::uint32_t colour) {
  return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(colour >> 16) + ';' +
         std::to_string((colour >> 8) & 0xFF) + ';' + std::to_string(colour & 0xFF) + 'm';
}

int foreground(int attribute) {
  return attribute & 0x0F;
}
int background(int attribute) {
  return (attribute >> 4) & 0x07;
}
bool blinks(int attribute) {
  return (attribute & 0x80) != 0;
}

// Scan lines 6-7 (11-12 on the monochrome display) are the normal cursor;
// a start higher up is the taller block of the insert mode.
bool tall(machine::CursorShape shape) {
  return shape.end - shape.start > 1;
}

}  // namespace

void Renderer::resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  invalidate();
}

void Renderer::invalidate() {
  valid_ = false;
  notice_ = false;
  forget();
}

void Renderer::forget() {
  at_row_ = at_column_ = -1;
  attribute_ = -1;
  cursor_ = -1;
  line_drawing_ = !caps_.utf8;  // not known: left before the next reset
}

bool Renderer::too_small(const machine::Video& video) const {
  return columns_ < video.width() || rows_ < kMinRows;
}

int Renderer::visible_rows() const {
  return std::min(rows_, machine::Video::kRows);
}

std::string Renderer::take_over() {
  invalidate();
  std::string out = caps_.keypad_on;
  if (!caps_.utf8) out += caps_.enable_line_drawing;
  hide_cursor(out);
  return out;
}

std::string Renderer::frame(const machine::Video& video, Clock::time_point now) {
  std::string out;
  if (too_small(video)) {
    blink_cells_ = false;
    if (!notice_) draw_notice(out, video);
    return out;
  }
  drawn_at_ = now;
  blink_hidden_ = (now.time_since_epoch() / kBlinkPhase) % 2 == 1;
  draw_cells(out, video);
  place_cursor(out, video);
  return out;
}

std::optional<Renderer::Clock::time_point> Renderer::next_blink_due() const {
  if (!blink_cells_) return std::nullopt;
  return Clock::time_point((drawn_at_.time_since_epoch() / kBlinkPhase + 1) *
                           std::chrono::duration_cast<Clock::duration>(kBlinkPhase));
}

// The last frame shows blinking cells in their visible phase.
std::string Renderer::release(const machine::Video& video) {
  std::string out = frame(video, {});
  reset_attributes(out);
  if (notice_) {
    move_to(out, std::max(0, std::min(1, rows_ - 1)), 0);
  } else {
    move_to(out, std::min(video.cursor_row(), visible_rows() - 1), video.cursor_column());
  }
  out += caps_.cursor_style_reset;
  out += caps_.show_cursor;
  out += caps_.keypad_off;
  forget();
  return out;
}

void Renderer::reset_attributes(std::string& out) {
  if (line_drawing_) out += caps_.line_drawing_off;
  line_drawing_ = false;
  out += caps_.reset_attributes;
}

void Renderer::draw_notice(std::string& out, const machine::Video& video) {
  reset_attributes(out);
  out += caps_.clear_screen;
  forget();
  hide_cursor(out);
  std::string text = "Please make this window at least " + std::to_string(video.width()) +
                     " columns by " + std::to_string(kMinRows) + " rows.";
  text.resize(std::min(text.size(), static_cast<std::size_t>(columns_)));
  out += text;
  notice_ = true;
  valid_ = false;
}

void Renderer::draw_cells(std::string& out, const machine::Video& video) {
  const bool full = !valid_;
  if (full) {
    reset_attributes(out);
    out += caps_.clear_screen;
    attribute_ = -1;
    at_row_ = at_column_ = 0;
    notice_ = false;
  }
  std::string cells;
  blink_cells_ = false;
  for (int row = 0; row < visible_rows(); ++row) {
    for (int column = 0; column < video.width(); ++column) {
      blink_cells_ =
          blink_cells_ || (caps_.blink.empty() && blinks(video.cell(row, column).attribute));
      const machine::Cell cell = seen(video.cell(row, column));
      if (!full && shown_[row][column] == cell) continue;
      draw_cell(cells, row, column, cell);
      shown_[row][column] = cell;
    }
  }
  // A cursor left on while cells are drawn would flicker across them.
  if (!cells.empty() && cursor_ != 0) hide_cursor(out);
  out += cells;
  valid_ = true;
}

// A cell as the terminal is to show it now: blank in the hidden phase of
// a blink that the renderer does.
machine::Cell Renderer::seen(const machine::Cell& cell) const {
  if (!blink_hidden_ || !caps_.blink.empty() || !blinks(cell.attribute)) return cell;
  return machine::Cell{' ', cell.attribute};
}

void Renderer::draw_cell(std::string& out, int row, int column, const machine::Cell& cell) {
  if (row != at_row_ || column != at_column_) move_to(out, row, column);
  set_attribute(out, cell.attribute);
  draw_glyph(out, cell.code);
  // After the last column the terminal waits to wrap; where its cursor
  // then is differs between terminals.
  if (++at_column_ >= columns_) at_row_ = at_column_ = -1;
}

// Outside UTF-8: the line-drawing character where the terminal has one,
// else the nearest ASCII; no byte above 0x7F.
void Renderer::draw_glyph(std::string& out, std::uint8_t code) {
  if (caps_.utf8) return append_utf8(out, cp437_to_unicode(code));
  const char name = cp437_line_drawing(code);
  const char byte = name != 0 ? caps_.line_drawing_byte(name) : '\0';
  if ((byte != 0) != line_drawing_) {
    out += byte != 0 ? caps_.line_drawing_on : caps_.line_drawing_off;
    line_drawing_ = byte != 0;
  }
  out += byte != 0 ? byte : cp437_to_ascii(code);
}

void Renderer::move_to(std::string& out, int row, int column) {
  out += caps_.expand(caps_.cursor_address, row, column);
  at_row_ = row;
  at_column_ = column;
}

void Renderer::set_attribute(std::string& out, std::uint8_t attribute) {
  if (attribute_ == attribute) return;
  const auto bold = [this](int a) { return !caps_.true_colour && caps_.colours < 16 && (a & 8); };
  const auto blink = [this](int a) { return blinks(a) && !caps_.blink.empty(); };
  int old = attribute_;
  if (old < 0 || (bold(old) && !bold(attribute)) || (blink(old) && !blink(attribute))) {
    reset_attributes(out);
    old = -1;
  }
  if (bold(attribute) && (old < 0 || !bold(old))) out += caps_.bold;
  if (blink(attribute) && (old < 0 || !blink(old))) out += caps_.blink;
  append_colours(out, attribute, old);
  attribute_ = attribute;
}

void Renderer::append_colours(std::string& out, std::uint8_t attribute, int old) {
  const int fg = foreground(attribute);
  const int bg = background(attribute);
  if (old < 0 || foreground(old) != fg) {
    if (caps_.true_colour) {
      out += rgb(38, kPalette[fg]);
    } else if (caps_.colours >= 16) {
      out += caps_.expand(caps_.set_foreground, kTerminalColour[fg & 7] + (fg & 8));
    } else if (caps_.colours > 0) {
      out += caps_.expand(caps_.set_foreground, kTerminalColour[fg & 7]);
    }
  }
  if (old < 0 || background(old) != bg) {
    if (caps_.true_colour) {
      out += rgb(48, kPalette[bg]);
    } else if (caps_.colours > 0) {
      out += caps_.expand(caps_.set_background, kTerminalColour[bg]);
    }
  }
}

void Renderer::place_cursor(std::string& out, const machine::Video& video) {
  const machine::CursorShape shape = video.cursor_shape();
  const int row = video.cursor_row();
  const int column = video.cursor_column();
  if (shape.hidden() || row >= visible_rows() || column >= columns_) {
    if (cursor_ != 0) hide_cursor(out);
    return;
  }
  if (row != at_row_ || column != at_column_) move_to(out, row, column);
  const int wanted = tall(shape) ? 2 : 1;
  if (cursor_ != wanted) show_cursor(out, wanted == 2);
}

// Style 3 is a blinking underline, 1 a blinking block. Some terminals'
// cursor-normal string stops the blinking, so the style follows it.
void Renderer::show_cursor(std::string& out, bool tall_block) {
  out += caps_.show_cursor;
  out += caps_.expand(caps_.cursor_style, tall_block ? 1 : 3);
  cursor_ = tall_block ? 2 : 1;
}

void Renderer::hide_cursor(std::string& out) {
  out += caps_.hide_cursor;
  cursor_ = 0;
}

}  // namespace host
