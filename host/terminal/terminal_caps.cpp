/*
 * Looks a terminal type up in terminfo and copies its strings, unexpanded, into a TerminalCaps
 * that outlives the description. An unknown type ends the lookup at once, a missing cup at the
 * end.
 */
#include "host/terminal/terminal_caps.h"

#include "host/terminal/terminfo.h"

namespace host {

std::optional<TerminalCaps> load_terminal_caps(const std::string& term,
                                               const std::string& colour_term) {
  const terminfo::Description d(term);
  if (!d.known()) return std::nullopt;
  TerminalCaps caps;
  caps.cursor_address = d.string("cup");
  caps.clear_screen = d.string("clear");
  caps.reset_attributes = d.string("sgr0");
  caps.set_foreground = d.string("setaf");
  caps.set_background = d.string("setab");
  caps.bold = d.string("bold");
  caps.blink = d.string("blink");
  caps.hide_cursor = d.string("civis");
  caps.show_cursor = d.string("cnorm");
  caps.cursor_style = d.string("Ss");
  caps.cursor_style_reset = d.string("Se");
  caps.keypad_on = d.string("smkx");
  caps.keypad_off = d.string("rmkx");
  // Set before true_colour, which tests it: 256 colours alone do not count as true colour,
  // 16777216 do.
  caps.colours = d.number("colors");
  // Terminals of more than 256 colours take direct colour values.
  caps.true_colour = d.flag("RGB") || d.flag("Tc") || caps.colours > 256 ||
                     colour_term == "truecolor" || colour_term == "24bit";
  // Only cup is required; no other string is checked here.
  if (caps.cursor_address.empty()) return std::nullopt;
  return caps;
}

}  // namespace host
