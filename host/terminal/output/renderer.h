#pragma once
// Draws the machine's screen into a terminal: the cells from the terminal's
// top-left corner, only what changed since the last frame, each frame as one
// string of bytes. Cell content is always sent as its code page 437 glyph,
// never as a control character: in UTF-8, or where the locale is not UTF-8
// in the terminal's line-drawing set and ASCII. Where the terminal cannot
// blink, blinking cells are blinked here, by the frames drawn over time.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host/terminal/output/terminal_caps.h"
#include "machine/video.h"

namespace host {

class Renderer {
 public:
  // The smallest terminal on which the screen is drawn: row 25 is drawn
  // only where there is room for it.
  static constexpr int kMinRows = 24;
  // Blinking cells drawn by the renderer show and hide for this long each.
  static constexpr std::chrono::milliseconds kBlinkPhase{500};

  using Clock = std::chrono::steady_clock;

  explicit Renderer(TerminalCaps caps) : caps_(std::move(caps)) {}
  const TerminalCaps& caps() const { return caps_; }

  // The terminal's size in cells; the next frame draws everything.
  void resize(int columns, int rows);
  // The terminal's content is unknown (after a stop, say): the next frame
  // clears it and draws everything.
  void invalidate();
  // What to send to bring the terminal up to `video`; empty when nothing
  // changed. On a terminal too small for the screen, a one-line notice
  // stands in its place. `now` sets the phase of blinking cells where the
  // renderer blinks them.
  std::string frame(const machine::Video& video, Clock::time_point now = {});
  // When the next frame must be drawn for the cells that the renderer
  // blinks; nothing while none is on the screen.
  std::optional<Clock::time_point> next_blink_due() const;
  // Sent when the program takes the terminal: keypad keys as terminfo
  // describes them, cursor hidden until the machine shows it.
  std::string take_over();
  // The last frame, then what leaves the terminal to the shell: colours
  // reset, the cursor shown where the program's cursor stands, the
  // terminal's own cursor style and keypad mode back.
  std::string release(const machine::Video& video);

  bool too_small(const machine::Video& video) const;
  // What the terminal shows is unknown: the next frame draws everything.
  bool stale() const { return !valid_ && !notice_; }

 private:
  void draw_notice(std::string& out, const machine::Video& video);
  void draw_cells(std::string& out, const machine::Video& video);
  void draw_cell(std::string& out, int row, int column, const machine::Cell& cell);
  void draw_glyph(std::string& out, std::uint8_t code);
  machine::Cell seen(const machine::Cell& cell) const;
  void reset_attributes(std::string& out);
  void move_to(std::string& out, int row, int column);
  void set_attribute(std::string& out, std::uint8_t attribute);
  void append_colours(std::string& out, std::uint8_t attribute, int old_attribute);
  void place_cursor(std::string& out, const machine::Video& video);
  void show_cursor(std::string& out, bool tall);
  void hide_cursor(std::string& out);
  void forget();
  int visible_rows() const;

  TerminalCaps caps_;
  int columns_ = 80;
  int rows_ = 25;
  bool valid_ = false;  // shown_ holds what the terminal shows
  bool notice_ = false;
  std::array<std::array<machine::Cell, machine::Video::kMaxColumns>, machine::Video::kRows>
      shown_{};
  int at_row_ = -1;  // the terminal's cursor; -1: not known
  int at_column_ = -1;
  int attribute_ = -1;         // the terminal's current colours as a PC attribute
  int cursor_ = -1;            // -1 not known, 0 hidden, 1 normal, 2 tall
  bool line_drawing_ = false;  // the terminal is in its line-drawing set
  bool blink_cells_ = false;   // the last frame has cells that the renderer blinks
  bool blink_hidden_ = false;  // the phase in which they are blank
  Clock::time_point drawn_at_;
};

}  // namespace host
