/*
 * Replays the bytes written to a terminal against a grid of cells, so that tests can ask what
 * would be on the screen. feed() walks the bytes and hands escapes to escape(), which passes
 * bracketed sequences on to csi() and, for colours and attributes, to sgr(); other characters are
 * decoded and go to print(). Sequences change the cursor, pen and character-set state, and print()
 * stamps that state into the cell it writes. This state lasts from one feed() to the next. A fault
 * is recorded and reading goes on, so one test can collect several.
 */
#include "terminal_model.h"

#include <algorithm>
#include <cctype>

#include "host/code_page/cp437.h"

namespace terminal_test {

namespace {

// Decodes one UTF-8 character at `i`; U+FFFD for a bad sequence.
char32_t decode_utf8(const std::string& s, std::size_t& i) {
  // The first byte is consumed whatever it is, so the loop in feed() moves on even over bad input.
  const auto b = static_cast<unsigned char>(s[i++]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (b >= 0x80 && extra == 0) return 0xFFFD;
  // The mask keeps the lead byte's payload bits. The euro sign, E2 82 AC, has extra = 2: E2 & 0F
  // gives 2, then 0x82, then 0x20AC.
  char32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (; extra > 0; --extra) {
    // The byte that breaks a sequence is not consumed, so an escape right after a cut-off
    // character is still seen as an escape.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

// The line-drawing set's glyphs by their acsc names.
char32_t line_drawing_glyph(char32_t c) {
  static const std::u32string names = U"_`abcdefghijklmnopqrstuvwxyz{|}~+,-.0";
  // Runs parallel to names, one glyph for each name in the same order: 'q' is at index 18 in both
  // and gives the horizontal line. Add or remove entries in pairs.
  static const std::u32string glyphs = U"\u00A0◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·→←↑↓█";
  const auto at = names.find(c);
  return at == std::u32string::npos ? c : glyphs[at];
}

// Splits parameters at semicolons, with -1 meaning that no digit has been seen yet. An omitted
// number becomes 0, so ";5" gives 0, 5 and "5;" gives 5, 0, while an empty string gives no numbers
// at all.
std::vector<int> numbers(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  for (const char ch : params) {
    if (ch == ';') {
      out.push_back(value < 0 ? 0 : value);
      value = -1;
    } else {
      value = (value < 0 ? 0 : value * 10) + (ch - '0');
    }
  }
  if (value >= 0 || !out.empty()) out.push_back(value < 0 ? 0 : value);
  return out;
}

}  // namespace

TerminalModel::TerminalModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// A sequence or a UTF-8 character has to arrive whole within one call: a piece cut off at the end
// of the bytes is not carried over to the next.
void TerminalModel::feed(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      ++i;
      escape(bytes, i);
    } else if (b == 0x0E || b == 0x0F) {  // shift out and in: the G1 and G0 sets
      shifted_ = b == 0x0E;
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      fault("control character " + std::to_string(b));
      ++i;
    } else {
      print(decode_utf8(bytes, i));
    }
  }
}

void TerminalModel::escape(const std::string& bytes, std::size_t& i) {
  if (i >= bytes.size()) return fault("lone escape");
  const char kind = bytes[i++];
  if (kind == '(' || kind == ')') {
    if (i >= bytes.size()) return fault("unfinished designation");
    (kind == '(' ? g0_line_drawing_ : g1_line_drawing_) = bytes[i++] == '0';
  } else if (kind == '=' || kind == '>') {
    keypad_ = kind == '=';
  } else if (kind == '[') {
    const bool private_mode = i < bytes.size() && bytes[i] == '?';
    if (private_mode) ++i;
    std::string params;
    while (i < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
      params += bytes[i++];
    }
    const bool space = i < bytes.size() && bytes[i] == ' ';
    if (space) ++i;
    if (i >= bytes.size()) return fault("unfinished sequence");
    csi(params, bytes[i++], private_mode, space);
  } else {
    fault(std::string("escape ") + kind);
  }
}

void TerminalModel::csi(const std::string& params, char final, bool private_mode, bool space) {
  const std::vector<int> n = numbers(params);
  const int first = n.empty() ? 0 : n[0];
  if (space && final == 'q') {
    cursor_style_ = first;
  } else if (final == 'H' && !private_mode) {
    // Positions are sent counting from 1 and kept from 0, with 0 or nothing read as 1: "5;10"
    // gives row 4, column 9. Clamping keeps index() inside the grid.
    row_ = std::clamp((first == 0 ? 1 : first) - 1, 0, rows_ - 1);
    column_ = std::clamp((n.size() < 2 || n[1] == 0 ? 1 : n[1]) - 1, 0, columns_ - 1);
    pending_wrap_ = false;
  } else if (final == 'J' && (first == 0 || first == 2)) {
    // Mode 0 clears from the cursor's own cell to the end of the screen. Cleared cells get default
    // colours, not the current background, and the cursor stays put.
    const std::size_t from = first == 2 ? 0 : index(row_, column_);
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(from), cells_.end(), ModelCell{});
  } else if (final == 'm' && !private_mode) {
    sgr(n);
  } else if ((final == 'h' || final == 'l') && private_mode &&
             (first == 25 || first == 12 || first == 1)) {
    if (first == 25) cursor_visible_ = final == 'h';
    // Mode 1 shares its flag with the = and > escapes, so the latest of them decides. Mode 12 is
    // accepted without effect.
    if (first == 1) keypad_ = final == 'h';
  } else if ((final == 'c' && private_mode) ||
             ((final == 'h' || final == 'l') && !private_mode && first == 34)) {
    // the Linux console's cursor size, screen's cursor-visibility emphasis:
    // no change to what shows
  } else {
    fault("sequence " + std::string(private_mode ? "?" : "") + params + final);
  }
}

void TerminalModel::sgr(const std::vector<int>& p) {
  // A bare "m" has no numbers for the loop to visit, so its reset is done here.
  if (p.empty()) {
    fg_ = bg_ = -1;
    bold_ = blink_ = false;
  }
  for (std::size_t k = 0; k < p.size(); ++k) {
    const int v = p[k];
    if (v == 0) {
      fg_ = bg_ = -1;
      bold_ = blink_ = false;
    } else if (v == 1 || v == 5) {
      (v == 1 ? bold_ : blink_) = true;
    } else if (v >= 30 && v <= 37) {
      fg_ = v - 30;
    } else if (v >= 40 && v <= 47) {
      bg_ = v - 40;
    } else if (v >= 90 && v <= 97) {
      fg_ = v - 90 + 8;
    } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
      // Bit 24 marks a direct colour, which keeps black (0x1000000) apart from index 0. 255, 128,
      // 0 becomes 0x1FF8000.
      const int rgb = 0x1000000 | (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
      (v == 38 ? fg_ : bg_) = rgb;
      // Skips the mode and the three components, which would otherwise be read as attributes.
      k += 4;
    } else {
      fault("attribute " + std::to_string(v));
    }
  }
}

void TerminalModel::print(char32_t c) {
  // The wrap is put off until another character comes, so filling the bottom right cell is not yet
  // a scroll.
  if (pending_wrap_) {
    pending_wrap_ = false;
    column_ = 0;
    if (++row_ == rows_) {
      fault("the screen scrolled");
      row_ = rows_ - 1;
    }
  }
  ModelCell& cell = cells_[index(row_, column_)];
  cell.glyph = line_drawing() ? line_drawing_glyph(c) : c;
  cell.bold = bold_;
  // Brightness is worked out here, not in sgr(), so "1;34" and "34;1" both give 12 while fg_
  // itself stays 4.
  cell.fg = bold_ && fg_ >= 0 && fg_ < 8 ? fg_ + 8 : fg_;
  cell.bg = bg_;
  cell.blink = blink_;
  if (column_ == columns_ - 1) {
    pending_wrap_ = true;
  } else {
    ++column_;
  }
}

std::string TerminalModel::row_text(int row) const {
  std::string out;
  for (int c = 0; c < columns_; ++c) host::append_utf8(out, at(row, c).glyph);
  return out;
}

}  // namespace terminal_test
