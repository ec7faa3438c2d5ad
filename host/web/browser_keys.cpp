/*
 * Turns a browser key event into what it means to the program: a break, a key word or nothing.
 * key_meaning tests for a break first; otherwise as_key rebuilds the key a terminal would have
 * reported and pc_key_word looks up its word, and a key that fails either step means nothing.
 * browser_shortcut stands apart from that path, so a caller has to ask it separately.
 */
#include "host/web/browser_keys.h"

#include <array>
#include <optional>

#include "host/keys/key.h"
#include "host/keys/key_words.h"

namespace host::web {

namespace {

struct NamedKey {
  std::string_view name;
  KeyName key;
};

constexpr std::array<NamedKey, 14> kNamedKeys = {{
    {"Enter", KeyName::kEnter},
    {"Escape", KeyName::kEscape},
    {"Backspace", KeyName::kBackspace},
    {"Tab", KeyName::kTab},
    {"ArrowUp", KeyName::kUp},
    {"ArrowDown", KeyName::kDown},
    {"ArrowLeft", KeyName::kLeft},
    {"ArrowRight", KeyName::kRight},
    {"Home", KeyName::kHome},
    {"End", KeyName::kEnd},
    {"PageUp", KeyName::kPageUp},
    {"PageDown", KeyName::kPageDown},
    {"Insert", KeyName::kInsert},
    {"Delete", KeyName::kDelete},
}};

int key_modifiers(int modifiers) {
  int m = 0;
  if ((modifiers & kShift) != 0) m |= kKeyShift;
  if ((modifiers & kAlt) != 0) m |= kKeyAlt;
  if ((modifiers & kCtrl) != 0) m |= kKeyCtrl;
  return m;
}

// The one code point of a key that types a character, or nothing.
std::optional<char32_t> single_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = static_cast<unsigned char>(s[0]);
  // The first byte gives the UTF-8 length; 0 marks a continuation byte, which cannot begin a
  // character. A name such as "Enter" fails the size test below, since its E calls for one byte
  // and five are there.
  const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || s.size() != length) return std::nullopt;
  // The shift leaves the payload bits of the lead byte. For é, bytes C3 A9, 0xC3 & 0x1F is 3, and
  // 3 << 6 | 0x29 gives 0xE9.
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
std::optional<KeyName> terminal_control_key(const BrowserKey& key) {
  // Shift does not matter here, but Alt rules the key out, so Ctrl-Alt-M goes on as a character.
  if ((key.modifiers & (kCtrl | kAlt)) != kCtrl || key.key.size() != 1) return std::nullopt;
  switch (key.key[0]) {
    case 'm':
    case 'M':
      return KeyName::kEnter;
    case 'i':
    case 'I':
      return KeyName::kTab;
    case '[':
      return KeyName::kEscape;
    default:
      return std::nullopt;
  }
}

// The key as the terminal's decoder would have read it.
std::optional<Key> as_key(const BrowserKey& key) {
  // This has to precede the character test, which would take m, i and [ as typed. The key is named
  // without modifiers, so Ctrl is dropped.
  if (const auto name = terminal_control_key(key)) return Key::named(*name);
  const int modifiers = key_modifiers(key.modifiers);
  if (const auto c = single_code_point(key.key)) {
    // The character already carries Shift, as a terminal sends it.
    return Key::typed(*c, modifiers & ~kKeyShift);
  }
  if (const auto n = function_number(key.key)) return Key::numbered(*n, modifiers);
  for (const NamedKey& named : kNamedKeys) {
    if (named.name != key.key) continue;
    // Enter alone is told apart by the keypad; the other named keys ignore numpad.
    const bool keypad_enter = named.key == KeyName::kEnter && key.numpad;
    return Key::named(keypad_enter ? KeyName::kKeypadEnter : named.key, modifiers);
  }
  return std::nullopt;
}

bool is_break(const BrowserKey& key) {
  return key.key == "Cancel" || (key.key == "Pause" && (key.modifiers & kCtrl) != 0);
}

}  // namespace

KeyMeaning key_meaning(const BrowserKey& key) {
  if (is_break(key)) return {KeyMeaning::kBreak, 0};
  const auto k = as_key(key);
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
  // A letter arrives in upper case under Shift or Caps Lock, so both cases count.
  if (ctrl && !alt && (key.key == "r" || key.key == "R" || key.key == "w" || key.key == "W")) {
    return true;
  }
  return false;
}

}  // namespace host::web
