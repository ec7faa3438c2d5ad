#include "host/terminal/input/sequence_keys.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "host/terminal/terminfo.h"

namespace host {

namespace {

constexpr std::size_t kMaxDigits = 3;
constexpr char kEsc = '\x1B';

// A sequence's numbers; 0 where a number is empty, as ECMA-48 takes an
// empty parameter as its default.
struct Numbers {
  int first = 0;
  int second = 0;
};

Numbers numbers(std::string_view p) {
  Numbers n;
  const std::size_t semicolon = p.find(';');
  const std::string_view first = p.substr(0, semicolon);
  std::from_chars(first.data(), first.data() + first.size(), n.first);
  if (semicolon != std::string_view::npos) {
    const std::string_view second = p.substr(semicolon + 1);
    std::from_chars(second.data(), second.data() + second.size(), n.second);
  }
  return n;
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (and Meta 8,
// which the PC has not); 0 is the default, no modifier.
int modifiers_of(int parameter) {
  return parameter > 1 ? (parameter - 1) & (kKeyShift | kKeyAlt | kKeyCtrl) : 0;
}

// ESC [ n ~ for each n that a key sends: the editing keys, then the
// function keys in the VT220's numbering, with gaps where its keyboard had
// none.
std::optional<Key> tilde_key(int number) {
  static constexpr std::array<KeyName, 8> kEditing = {
      KeyName::kFind,   KeyName::kInsert,   KeyName::kDelete, KeyName::kSelect,
      KeyName::kPageUp, KeyName::kPageDown, KeyName::kHome,   KeyName::kEnd,
  };
  static constexpr std::array<int, 35> kFunction = {
      0, 0, 0, 0,  0, 0,  0,  0,  0,  0, 0,  1,  2, 3,  4,  5,  0,  6,
      7, 8, 9, 10, 0, 11, 12, 13, 14, 0, 15, 16, 0, 17, 18, 19, 20,
  };
  if (number >= 1 && number <= 8) return Key::named(kEditing[static_cast<std::size_t>(number - 1)]);
  if (number < 0 || number >= static_cast<int>(kFunction.size())) return std::nullopt;
  const int f = kFunction[static_cast<std::size_t>(number)];
  if (f == 0) return std::nullopt;
  return Key::numbered(f);
}

// ESC [ 1 ; m R is F3 with a modifier m of 2 to 16; any other R ends a
// cursor position report, which the terminal sends on its own.
bool key_with_r(std::string_view p) {
  if (p.size() < 3 || p.size() > 4 || p.substr(0, 2) != "1;") return false;
  const int modifier = numbers(p).second;
  return modifier >= 2 && modifier <= 16;
}

struct Final {
  char byte;
  Key key;
};

// The keys whose sequences end in a letter, after ESC [ or ESC O.
constexpr std::array<Final, 12> kLetterKeys = {{
    {'A', Key::named(KeyName::kUp)},
    {'B', Key::named(KeyName::kDown)},
    {'C', Key::named(KeyName::kRight)},
    {'D', Key::named(KeyName::kLeft)},
    {'E', Key::named(KeyName::kBegin)},
    {'F', Key::named(KeyName::kEnd)},
    {'H', Key::named(KeyName::kHome)},
    {'P', Key::numbered(1)},
    {'Q', Key::numbered(2)},
    {'R', Key::numbered(3)},
    {'S', Key::numbered(4)},
    {'Z', Key::named(KeyName::kTab, kKeyShift)},
}};

std::optional<Key> letter_key(char final_byte) {
  for (const Final& f : kLetterKeys) {
    if (f.byte == final_byte) return f.key;
  }
  return std::nullopt;
}

struct Capability {
  const char* name;
  Key key;
};

// The terminfo capabilities of the keys that have a PC key word, and the
// shifted ones (Shift changes nothing there, but the string is the key's).
constexpr std::array<Capability, 24> kCapabilities = {{
    {"kcuu1", Key::named(KeyName::kUp)},
    {"kcud1", Key::named(KeyName::kDown)},
    {"kcub1", Key::named(KeyName::kLeft)},
    {"kcuf1", Key::named(KeyName::kRight)},
    {"khome", Key::named(KeyName::kHome)},
    {"kend", Key::named(KeyName::kEnd)},
    {"kfnd", Key::named(KeyName::kFind)},
    {"kslt", Key::named(KeyName::kSelect)},
    {"kich1", Key::named(KeyName::kInsert)},
    {"kdch1", Key::named(KeyName::kDelete)},
    {"kpp", Key::named(KeyName::kPageUp)},
    {"knp", Key::named(KeyName::kPageDown)},
    {"kent", Key::named(KeyName::kKeypadEnter)},
    {"kcbt", Key::named(KeyName::kTab, kKeyShift)},
    {"kri", Key::named(KeyName::kUp, kKeyShift)},
    {"kind", Key::named(KeyName::kDown, kKeyShift)},
    {"kLFT", Key::named(KeyName::kLeft, kKeyShift)},
    {"kRIT", Key::named(KeyName::kRight, kKeyShift)},
    {"kHOM", Key::named(KeyName::kHome, kKeyShift)},
    {"kEND", Key::named(KeyName::kEnd, kKeyShift)},
    {"kIC", Key::named(KeyName::kInsert, kKeyShift)},
    {"kDC", Key::named(KeyName::kDelete, kKeyShift)},
    {"kPRV", Key::named(KeyName::kPageUp, kKeyShift)},
    {"kNXT", Key::named(KeyName::kPageDown, kKeyShift)},
}};

// Terminfo names function keys kf0 to kf63.
constexpr int kFunctionKeys = 63;

}  // namespace

Key control_key(unsigned char byte) {
  switch (byte) {
    case '\r':
      return Key::named(KeyName::kEnter);
    case '\t':
      return Key::named(KeyName::kTab);
    case 0x1B:
      return Key::named(KeyName::kEscape);
    case 0x7F:
      return Key::named(KeyName::kBackspace);
    case 0x00:
      return Key::typed(' ', kKeyCtrl);
    default:
      // 1 to 26 are Ctrl with a letter, 28 to 31 Ctrl with \ ] ^ _.
      return Key::typed(static_cast<char32_t>(byte <= 26 ? 'a' + byte - 1 : '@' + byte), kKeyCtrl);
  }
}

bool key_parameters(std::string_view p) {
  const std::size_t semicolon = p.find(';');
  const std::string_view first = p.substr(0, semicolon);
  const std::string_view second =
      semicolon == std::string_view::npos ? std::string_view() : p.substr(semicolon + 1);
  const auto number = [](std::string_view n) {
    return n.size() <= kMaxDigits && n.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!number(first) || !number(second)) return false;
  return semicolon == std::string_view::npos || !first.empty();
}

std::optional<Key> csi_key(std::string_view parameters, char final_byte) {
  if (final_byte == 'R' && !key_with_r(parameters)) return std::nullopt;
  const Numbers n = numbers(parameters);
  std::optional<Key> key = final_byte == '~' ? tilde_key(n.first) : letter_key(final_byte);
  if (key) key->modifiers |= modifiers_of(n.second);
  return key;
}

std::optional<Key> ss3_key(char final_byte) {
  // The keypad in application mode: * + , - . / and 0 to 9 from j to y.
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (final_byte >= 'j' && final_byte <= 'y') return Key::typed(kKeypad[final_byte - 'j']);
  if (final_byte == 'X') return Key::typed('=');
  if (final_byte == 'M') return Key::named(KeyName::kKeypadEnter);
  return letter_key(final_byte);
}

KeyStrings::KeyStrings(const std::string& term) {
  const terminfo::Description description(term);
  if (!description.known()) return;
  const auto add = [this](const std::string& s, const Key& key) {
    if (s.size() >= 2 && s[0] == kEsc) strings_.emplace_back(s, key);
  };
  for (const Capability& c : kCapabilities) add(description.string(c.name), c.key);
  for (int f = 1; f <= kFunctionKeys; ++f) {
    add(description.string(("kf" + std::to_string(f)).c_str()), Key::numbered(f));
  }
  // Where two keys share a string, the first in the table above keeps it.
  std::stable_sort(strings_.begin(), strings_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  strings_.erase(std::unique(strings_.begin(), strings_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 strings_.end());
}

KeyStrings::Match KeyStrings::match(std::string_view bytes) const {
  auto at = std::lower_bound(strings_.begin(), strings_.end(), bytes,
                             [](const auto& entry, std::string_view b) { return entry.first < b; });
  Match m;
  if (at != strings_.end() && at->first == bytes) {
    m.key = at->second;
    ++at;
  }
  m.longer = at != strings_.end() && std::string_view(at->first).substr(0, bytes.size()) == bytes;
  return m;
}

}  // namespace host
