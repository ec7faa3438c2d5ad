#pragma once
// What the renderer needs to know of a terminal type, read from terminfo,
// and of the user's settings for it. Strings without parameters are kept
// as they are to be sent (padding done); those with parameters are
// terminfo templates, expanded and padded by `expand`.

#include <memory>
#include <optional>
#include <string>

#include "host/terminal/terminfo.h"

namespace host {

struct TerminalCaps {
  std::string cursor_address;    // cup, parameters row and column (0-based)
  std::string clear_screen;      // clear: blanks the screen, cursor home
  std::string reset_attributes;  // sgr0; also leaves the line-drawing set
  std::string set_foreground;    // setaf, parameter a colour number
  std::string set_background;    // setab
  std::string bold;
  std::string blink;                // empty: the renderer blinks cells itself
  std::string hide_cursor;          // civis
  std::string show_cursor;          // cnorm
  std::string cursor_style;         // Ss, parameter a style number; empty: none
  std::string cursor_style_reset;   // Se
  std::string keypad_on;            // smkx
  std::string keypad_off;           // rmkx
  std::string enable_line_drawing;  // enacs, sent once before the line-drawing set is used
  std::string line_drawing_on;      // smacs
  std::string line_drawing_off;     // rmacs
  std::string line_drawing;         // acsc: pairs of a line-drawing name and the byte to send
  int colours = 8;                  // 0: no colour is sent
  bool true_colour = false;
  bool utf8 = true;  // false: only bytes below 0x80 are sent
  std::shared_ptr<const terminfo::Description> description;

  // A parametrised capability filled in and padded.
  std::string expand(const std::string& pattern, int a) const;
  std::string expand(const std::string& pattern, int a, int b) const;
  // The byte that draws line-drawing character `name` (a VT100 name such
  // as 'q' for a horizontal line) in the line-drawing set, or 0 where the
  // terminal has none.
  char line_drawing_byte(char name) const;
};

// The user's settings that change what is sent to the terminal.
struct TerminalSettings {
  std::string colour_term;  // COLORTERM: announces true colour where terminfo does not
  bool no_colour = false;   // NO_COLOR set and not empty
  bool utf8 = true;         // the locale's character set is UTF-8
  // ALACRITTY_WINDOW_ID or ALACRITTY_SOCKET set: the terminal is alacritty
  // whatever TERM says (it sets TERM=xterm-256color where its own
  // description is not installed).
  bool alacritty = false;
};

// The settings from the environment and the locale.
TerminalSettings settings_from_environment();

// The capabilities of terminal type `term`; nothing when terminfo does not
// know it or it cannot place the cursor.
std::optional<TerminalCaps> load_terminal_caps(const std::string& term,
                                               const TerminalSettings& settings = {});

}  // namespace host
