#pragma once
// What the renderer needs to know of a terminal type, read from terminfo.
// The strings with parameters are terminfo templates, expanded with tiparm.

#include <optional>
#include <string>

namespace host {

struct TerminalCaps {
  std::string cursor_address;    // cup, parameters row and column (0-based)
  std::string clear_screen;      // clear: blanks the screen, cursor home
  std::string reset_attributes;  // sgr0
  std::string set_foreground;    // setaf, parameter a colour number
  std::string set_background;    // setab
  std::string bold;
  std::string blink;
  std::string hide_cursor;         // civis
  std::string show_cursor;         // cnorm
  std::string cursor_style;        // Ss, parameter a style number; empty: none
  std::string cursor_style_reset;  // Se
  std::string keypad_on;           // smkx
  std::string keypad_off;          // rmkx
  int colours = 8;
  bool true_colour = false;
};

// The capabilities of terminal type `term`; nothing when terminfo does not
// know it or it cannot place the cursor. `colour_term` is the COLORTERM
// setting, which announces true colour where terminfo does not.
std::optional<TerminalCaps> load_terminal_caps(const std::string& term,
                                               const std::string& colour_term = "");

}  // namespace host
