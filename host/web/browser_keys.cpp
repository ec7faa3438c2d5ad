#include "host/web/browser_keys.h"

#include <termkey.h>

#include <array>
#include <optional>

#include "host/terminal/key_map.h"

namespace host::web {

namespace {

struct NamedKey {
  std::string_view name;
  TermKeySym sym;
};

constexpr std::array<NamedKey, 14> kNamedKeys = {{
    {"Enter", TERMKEY_SYM_ENTER},
    {"Escape", TERMKEY_SYM_ESCAPE},
    {"Backspace", TERMKEY_SYM_BACKSPACE},
    {"Tab", TERMKEY_SYM_TAB},
    {"ArrowUp", TERMKEY_SYM_UP},
    {"ArrowDown", TERMKEY_SYM_DOWN},
    {"ArrowLeft", TERMKEY_SYM_LEFT},
    {"ArrowRight", TERMKEY_SYM_RIGHT},
    {"Home", TERMKEY_SYM_HOME},
    {"End", TERMKEY_SYM_END},
    {"PageUp", TERMKEY_SYM_PAGEUP},
    {"PageDown", TERMKEY_SYM_PAGEDOWN},
    {"Insert", TERMKEY_SYM_INSERT},
    {"Delete", TERMKEY_SYM_DELETE},
}};

int termkey_modifiers(int modifiers) {
  int m = 0;
  if ((modifiers & kShift) != 0) m |= TERMKEY_KEYMOD_SHIFT;
  if ((modifiers & kAlt) != 0) m |= TERMKEY_KEYMOD_ALT;
  if ((modifiers & kCtrl) != 0) m |= TERMKEY_KEYMOD_CTRL;
  return m;
}

// The one code point of a key that types a character, or nothing.
std::optional<char32_t> single_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = static_cast<unsigned char>(s[0]);
  const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || s.size() != length) return std::nullopt;
  char32_t c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

std::optional<int> function_number(std::string_view s) {
  if (s.size() < 2 || s.size() > 3 || s[0] != 'F') return std::nullopt;
  int n = 0;
  for (const char ch : s.substr(1)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  if (n < 1 || n > 24) return std::nullopt;
  return n;
}

// A terminal sends Ctrl-M, Ctrl-I and Ctrl-[ as the bytes of Enter, Tab
// and Escape, so the terminal back end sees those keys; the page does too.
std::optional<TermKeySym> terminal_control_key(const BrowserKey& key) {
  if ((key.modifiers & (kCtrl | kAlt)) != kCtrl || key.key.size() != 1) return std::nullopt;
  switch (key.key[0]) {
    case 'm':
    case 'M':
      return TERMKEY_SYM_ENTER;
    case 'i':
    case 'I':
      return TERMKEY_SYM_TAB;
    case '[':
      return TERMKEY_SYM_ESCAPE;
    default:
      return std::nullopt;
  }
}

// The key as the terminal library would have decoded it.
std::optional<TermKeyKey> as_termkey(const BrowserKey& key) {
  TermKeyKey k{};
  if (const auto sym = terminal_control_key(key)) {
    k.type = TERMKEY_TYPE_KEYSYM;
    k.code.sym = *sym;
    return k;
  }
  k.modifiers = termkey_modifiers(key.modifiers);
  if (const auto c = single_code_point(key.key)) {
    k.type = TERMKEY_TYPE_UNICODE;
    k.code.codepoint = static_cast<long>(*c);
    // The character already carries Shift, as a terminal sends it.
    k.modifiers &= ~TERMKEY_KEYMOD_SHIFT;
    return k;
  }
  if (const auto n = function_number(key.key)) {
    k.type = TERMKEY_TYPE_FUNCTION;
    k.code.number = *n;
    return k;
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.name != key.key) continue;
    k.type = TERMKEY_TYPE_KEYSYM;
    k.code.sym = named.sym == TERMKEY_SYM_ENTER && key.numpad ? TERMKEY_SYM_KPENTER : named.sym;
    return k;
  }
  return std::nullopt;
}

bool is_break(const BrowserKey& key) {
  return key.key == "Cancel" || (key.key == "Pause" && (key.modifiers & kCtrl) != 0);
}

}  // namespace

KeyMeaning key_meaning(const BrowserKey& key) {
  if (is_break(key)) return {KeyMeaning::kBreak, 0};
  const auto k = as_termkey(key);
  if (!k) return {};
  const auto word = pc_key_word(*k);
  if (!word) return {};
  return {KeyMeaning::kWord, *word};
}

bool browser_shortcut(const BrowserKey& key) {
  const bool ctrl = (key.modifiers & kCtrl) != 0;
  const bool alt = (key.modifiers & kAlt) != 0;
  if (key.key == "F5") return true;
  if (alt && key.key == "F4") return true;
  if (ctrl && !alt && key.key == "F4") return true;
  if (ctrl && !alt && (key.key == "r" || key.key == "R" || key.key == "w" || key.key == "W")) {
    return true;
  }
  return false;
}

}  // namespace host::web
