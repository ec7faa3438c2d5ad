#include "host/terminal/output/terminal_caps.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The locale's name as LC_ALL, LC_CTYPE and LANG give it, in that order.
std::string locale_name() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (std::string value = environment(name); !value.empty()) return value;
  }
  return "C";
}

// The character set of the locale that LC_ALL, LC_CTYPE and LANG select,
// looked up without changing the program's own locale. A locale that is
// not installed counts by its name ("en_GB.UTF-8"): the terminal is
// most likely set up as the name says.
bool locale_is_utf8() {
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) {
    const std::string name = locale_name();
    return name.find("UTF-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
  ::freelocale(loc);
  return utf8;
}

// Terminals whose description names the blink attribute though they show
// it as plain text (alacritty, by its TERM or its own environment): the
// program blinks those characters itself.
bool shows_blink_as_plain(const std::string& term, const TerminalSettings& settings) {
  return settings.alacritty || term.rfind("alacritty", 0) == 0;
}

}  // namespace

std::string TerminalCaps::expand(const std::string& pattern, int a) const {
  const std::string filled = terminfo::expand(pattern, a);
  return description ? description->padded(filled) : filled;
}

std::string TerminalCaps::expand(const std::string& pattern, int a, int b) const {
  const std::string filled = terminfo::expand(pattern, a, b);
  return description ? description->padded(filled) : filled;
}

// acsc lists pairs: the VT100 name of a character, then what to send for it.
char TerminalCaps::line_drawing_byte(char name) const {
  if (line_drawing_on.empty()) return 0;
  for (std::size_t i = 0; i + 1 < line_drawing.size(); i += 2) {
    if (line_drawing[i] == name) return line_drawing[i + 1];
  }
  return 0;
}

TerminalSettings settings_from_environment() {
  TerminalSettings settings;
  settings.colour_term = environment("COLORTERM");
  settings.no_colour = !environment("NO_COLOR").empty();
  settings.utf8 = locale_is_utf8();
  settings.alacritty =
      !environment("ALACRITTY_WINDOW_ID").empty() || !environment("ALACRITTY_SOCKET").empty();
  return settings;
}

std::optional<TerminalCaps> load_terminal_caps(const std::string& term,
                                               const TerminalSettings& settings) {
  auto d = std::make_shared<const terminfo::Description>(term);
  if (!d->known()) return std::nullopt;
  const auto plain = [&d](const char* name) { return d->padded(d->string(name)); };
  TerminalCaps caps;
  caps.cursor_address = d->string("cup");
  caps.clear_screen = plain("clear");
  caps.reset_attributes = plain("sgr0");
  caps.set_foreground = d->string("setaf");
  caps.set_background = d->string("setab");
  caps.bold = plain("bold");
  caps.blink = shows_blink_as_plain(term, settings) ? std::string() : plain("blink");
  caps.hide_cursor = plain("civis");
  caps.show_cursor = plain("cnorm");
  caps.cursor_style = d->string("Ss");
  caps.cursor_style_reset = plain("Se");
  caps.keypad_on = plain("smkx");
  caps.keypad_off = plain("rmkx");
  caps.enable_line_drawing = plain("enacs");
  caps.line_drawing_on = plain("smacs");
  caps.line_drawing_off = plain("rmacs");
  caps.line_drawing = d->string("acsc");
  caps.colours = settings.no_colour ? 0 : d->number("colors");
  // Terminals of more than 256 colours take direct colour values.
  caps.true_colour = !settings.no_colour &&
                     (d->flag("RGB") || d->flag("Tc") || caps.colours > 256 ||
                      settings.colour_term == "truecolor" || settings.colour_term == "24bit");
  caps.utf8 = settings.utf8;
  caps.description = d;
  if (caps.cursor_address.empty()) return std::nullopt;
  return caps;
}

}  // namespace host
