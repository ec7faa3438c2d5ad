#include "host/keys/key_words.h"

#include <array>

#include "host/code_page/cp437.h"
#include "machine/keyboard.h"

namespace host {

namespace {

using Word = std::optional<std::uint16_t>;

constexpr bool has(int modifiers, int bit) {
  return (modifiers & bit) != 0;
}

std::uint16_t extended(std::uint8_t scan) {
  return machine::key_word(0, scan);
}

// The scan code of the US-layout key that types each printable ASCII
// character, from space (32) to tilde (126).
constexpr std::array<std::uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

std::uint8_t ascii_scan(char32_t c) {
  return kAsciiScan[static_cast<std::size_t>(c - 32)];
}

bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char32_t lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Ctrl with a character: the letters give 1 to 26, a few punctuation keys
// the codes 27 to 31, Ctrl-2 (Ctrl-@, Ctrl-Space) the extended word 0x0300.
Word ctrl_char(char32_t c) {
  if (is_letter(c)) {
    const char32_t l = lower(c);
    return machine::key_word(static_cast<std::uint8_t>(l - 'a' + 1), ascii_scan(l));
  }
  switch (c) {
    case '[':
      return machine::key_word(27, 0x1A);
    case '\\':
      return machine::key_word(28, 0x2B);
    case ']':
      return machine::key_word(29, 0x1B);
    case '^':
    case '6':
      return machine::key_word(30, 0x07);
    case '_':
    case '-':
      return machine::key_word(31, 0x0C);
    case ' ':
    case '@':
    case '2':
      return extended(0x03);
    default:
      return std::nullopt;
  }
}

// Alt with a character: letters give their scan codes, the top row of
// digits 0x78 to 0x81, minus and equals 0x82 and 0x83.
Word alt_char(char32_t c) {
  if (is_letter(c)) return extended(ascii_scan(lower(c)));
  if (c >= '1' && c <= '9') return extended(static_cast<std::uint8_t>(0x78 + (c - '1')));
  if (c == '0') return extended(0x81);
  if (c == '-') return extended(0x82);
  if (c == '=') return extended(0x83);
  return std::nullopt;
}

// A character that code page 437 lacks comes as an extended key that no
// service of the program takes (its scan code is on no PC keyboard), so
// the line editor refuses it with its sound, as it refuses F1.
constexpr std::uint8_t kNoCodePageScan = 0xFF;

Word plain_char(char32_t c) {
  if (c >= 32 && c < 127) return machine::key_word(static_cast<std::uint8_t>(c), ascii_scan(c));
  const int code = unicode_to_cp437(c);
  if (code < 0) return extended(kNoCodePageScan);
  return machine::key_word(static_cast<std::uint8_t>(code), 0);
}

Word unicode_key(char32_t c, int modifiers) {
  if (c > 0x10FFFF) return std::nullopt;
  if (has(modifiers, kKeyAlt)) return alt_char(c);
  if (has(modifiers, kKeyCtrl)) return ctrl_char(c);
  return plain_char(c);
}

// F1 to F10 alone and with Shift, Ctrl and Alt; Alt wins over Ctrl, Ctrl
// over Shift, as on the PC. F11 and F12 exist only for the enhanced
// keyboard service. Terminfo numbers F13 to F60 as F1 to F12 in groups of
// twelve with Shift, Ctrl, Ctrl-Shift and Alt.
Word function_key(int number, int modifiers) {
  if (number < 1 || number > 60) return std::nullopt;
  constexpr int kGroupModifiers[5] = {0, kKeyShift, kKeyCtrl, kKeyCtrl | kKeyShift, kKeyAlt};
  modifiers |= kGroupModifiers[(number - 1) / 12];
  const int base = (number - 1) % 12;
  if (base >= 10) return std::nullopt;
  int first = 0x3B;
  if (has(modifiers, kKeyAlt)) {
    first = 0x68;
  } else if (has(modifiers, kKeyCtrl)) {
    first = 0x5E;
  } else if (has(modifiers, kKeyShift)) {
    first = 0x54;
  }
  return extended(static_cast<std::uint8_t>(first + base));
}

struct CursorKey {
  KeyName name;
  std::uint8_t scan;
  std::uint8_t ctrl_scan;  // 0: none for the standard keyboard service
};

// Find and Select are where some terminals put Home and End.
constexpr std::array<CursorKey, 12> kCursorKeys = {{
    {KeyName::kUp, 0x48, 0},
    {KeyName::kDown, 0x50, 0},
    {KeyName::kLeft, 0x4B, 0x73},
    {KeyName::kRight, 0x4D, 0x74},
    {KeyName::kHome, 0x47, 0x77},
    {KeyName::kFind, 0x47, 0x77},
    {KeyName::kEnd, 0x4F, 0x75},
    {KeyName::kSelect, 0x4F, 0x75},
    {KeyName::kPageUp, 0x49, 0x84},
    {KeyName::kPageDown, 0x51, 0x76},
    {KeyName::kInsert, 0x52, 0},
    {KeyName::kDelete, 0x53, 0},
}};

// Cursor keys: Shift changes nothing; Ctrl has its own scan codes for six
// of them; Alt with a cursor key exists only for the enhanced service.
Word cursor_key(KeyName name, int modifiers) {
  for (const CursorKey& k : kCursorKeys) {
    if (k.name != name) continue;
    if (has(modifiers, kKeyAlt)) return std::nullopt;
    if (!has(modifiers, kKeyCtrl)) return extended(k.scan);
    if (k.ctrl_scan == 0) return std::nullopt;
    return extended(k.ctrl_scan);
  }
  return std::nullopt;
}

Word named_key(KeyName name, int modifiers) {
  const bool alt = has(modifiers, kKeyAlt);
  const bool ctrl = has(modifiers, kKeyCtrl);
  switch (name) {
    case KeyName::kEnter:
    case KeyName::kKeypadEnter:
      if (alt) return std::nullopt;
      return machine::key_word(ctrl ? 10 : 13, 0x1C);
    case KeyName::kEscape:
      return machine::key_word(27, 0x01);
    case KeyName::kBackspace:
      if (alt) return std::nullopt;
      return machine::key_word(ctrl ? 127 : 8, 0x0E);
    case KeyName::kTab:
      if (alt || ctrl) return std::nullopt;
      return has(modifiers, kKeyShift) ? extended(0x0F) : machine::key_word(9, 0x0F);
    default:
      return cursor_key(name, modifiers);
  }
}

}  // namespace

std::optional<std::uint16_t> pc_key_word(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kCharacter:
      return unicode_key(key.character, key.modifiers);
    case Key::Kind::kFunction:
      return function_key(key.function, key.modifiers);
    case Key::Kind::kNamed:
      return named_key(key.name, key.modifiers);
  }
  return std::nullopt;
}

}  // namespace host
