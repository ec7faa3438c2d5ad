#pragma once
// A small model of a terminal for the renderer's tests: it reads the bytes
// that the renderer sends and keeps what the terminal would show. It knows
// the sequences of the xterm, tmux and screen descriptions that the
// renderer uses, the VT100 line-drawing set (shown as the glyphs that
// terminfo's acsc names stand for), and notes anything else, including any
// control character outside an escape sequence, as a fault.

#include <cstdint>
#include <string>
#include <vector>

namespace terminal_test {

struct ModelCell {
  char32_t glyph = U' ';
  int fg = -1;  // 0-15 indexed (bold with 0-7 counts as bright), or 0x1000000 | rgb; -1 default
  int bg = -1;
  bool blink = false;
  bool bold = false;
  friend bool operator==(const ModelCell&, const ModelCell&) = default;
};

class TerminalModel {
 public:
  TerminalModel(int columns, int rows);

  void feed(const std::string& bytes);

  const ModelCell& at(int row, int column) const { return cells_[index(row, column)]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }  // 0: the terminal's own
  bool keypad_transmit() const { return keypad_; }
  bool attributes_reset() const { return !bold_ && !blink_ && fg_ == -1 && bg_ == -1; }
  // Everything the model did not understand, in order.
  const std::vector<std::string>& faults() const { return faults_; }
  // The glyphs of a row as UTF-8.
  std::string row_text(int row) const;

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row * columns_ + column);
  }
  void escape(const std::string& bytes, std::size_t& i);
  void csi(const std::string& params, char final, bool private_mode, bool space);
  void sgr(const std::vector<int>& params);
  void print(char32_t c);
  bool line_drawing() const { return shifted_ ? g1_line_drawing_ : g0_line_drawing_; }
  void fault(const std::string& what) { faults_.push_back(what); }

  int columns_;
  int rows_;
  std::vector<ModelCell> cells_;
  int row_ = 0;
  int column_ = 0;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  bool keypad_ = false;
  int fg_ = -1;
  int bg_ = -1;
  bool bold_ = false;
  bool blink_ = false;
  bool shifted_ = false;  // shift out: the G1 set
  bool g0_line_drawing_ = false;
  bool g1_line_drawing_ = false;
  std::vector<std::string> faults_;
};

}  // namespace terminal_test
