#include "host/terminal/key_map.h"

#include <array>

#include "host/terminal/cp437.h"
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

std::uint8_t ascii_scan(long c) {
  return kAsciiScan[static_cast<std::size_t>(c - 32)];
}

bool is_letter(long c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
long lower(long c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Ctrl with a character: the letters give 1 to 26, a few punctuation keys
// the codes 27 to 31, Ctrl-2 (Ctrl-@, Ctrl-Space) the extended word 0x0300.
Word ctrl_char(long c) {
  if (is_letter(c)) {
    const long l = lower(c);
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
Word alt_char(long c) {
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

Word plain_char(long c) {
  if (c >= 32 && c < 127) return machine::key_word(static_cast<std::uint8_t>(c), ascii_scan(c));
  const int code = unicode_to_cp437(static_cast<char32_t>(c));
  if (code < 0) return extended(kNoCodePageScan);
  return machine::key_word(static_cast<std::uint8_t>(code), 0);
}

Word unicode_key(long c, int modifiers) {
  if (c < 0 || c > 0x10FFFF) return std::nullopt;
  if (has(modifiers, TERMKEY_KEYMOD_ALT)) return alt_char(c);
  if (has(modifiers, TERMKEY_KEYMOD_CTRL)) return ctrl_char(c);
  return plain_char(c);
}

// F1 to F10 alone and with Shift, Ctrl and Alt; Alt wins over Ctrl, Ctrl
// over Shift, as on the PC. F11 and F12 exist only for the enhanced
// keyboard service. Terminfo numbers F13 to F60 as F1 to F12 in groups of
// twelve with Shift, Ctrl, Ctrl-Shift and Alt.
Word function_key(int number, int modifiers) {
  if (number < 1 || number > 60) return std::nullopt;
  constexpr int kGroupModifiers[5] = {0, TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL,
                                      TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
                                      TERMKEY_KEYMOD_ALT};
  modifiers |= kGroupModifiers[(number - 1) / 12];
  const int base = (number - 1) % 12;
  if (base >= 10) return std::nullopt;
  int first = 0x3B;
  if (has(modifiers, TERMKEY_KEYMOD_ALT)) {
    first = 0x68;
  } else if (has(modifiers, TERMKEY_KEYMOD_CTRL)) {
    first = 0x5E;
  } else if (has(modifiers, TERMKEY_KEYMOD_SHIFT)) {
    first = 0x54;
  }
  return extended(static_cast<std::uint8_t>(first + base));
}

struct CursorKey {
  TermKeySym sym;
  std::uint8_t scan;
  std::uint8_t ctrl_scan;  // 0: none for the standard keyboard service
};

// Find and Select are where some terminals put Home and End.
constexpr std::array<CursorKey, 12> kCursorKeys = {{
    {TERMKEY_SYM_UP, 0x48, 0},
    {TERMKEY_SYM_DOWN, 0x50, 0},
    {TERMKEY_SYM_LEFT, 0x4B, 0x73},
    {TERMKEY_SYM_RIGHT, 0x4D, 0x74},
    {TERMKEY_SYM_HOME, 0x47, 0x77},
    {TERMKEY_SYM_FIND, 0x47, 0x77},
    {TERMKEY_SYM_END, 0x4F, 0x75},
    {TERMKEY_SYM_SELECT, 0x4F, 0x75},
    {TERMKEY_SYM_PAGEUP, 0x49, 0x84},
    {TERMKEY_SYM_PAGEDOWN, 0x51, 0x76},
    {TERMKEY_SYM_INSERT, 0x52, 0},
    {TERMKEY_SYM_DELETE, 0x53, 0},
}};

// Cursor keys: Shift changes nothing; Ctrl has its own scan codes for six
// of them; Alt with a cursor key exists only for the enhanced service.
Word cursor_key(TermKeySym sym, int modifiers) {
  for (const CursorKey& k : kCursorKeys) {
    if (k.sym != sym) continue;
    if (has(modifiers, TERMKEY_KEYMOD_ALT)) return std::nullopt;
    if (!has(modifiers, TERMKEY_KEYMOD_CTRL)) return extended(k.scan);
    if (k.ctrl_scan == 0) return std::nullopt;
    return extended(k.ctrl_scan);
  }
  return std::nullopt;
}

Word symbol_key(TermKeySym sym, int modifiers) {
  const bool alt = has(modifiers, TERMKEY_KEYMOD_ALT);
  const bool ctrl = has(modifiers, TERMKEY_KEYMOD_CTRL);
  switch (sym) {
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:
      if (alt) return std::nullopt;
      return machine::key_word(ctrl ? 10 : 13, 0x1C);
    case TERMKEY_SYM_ESCAPE:
      return machine::key_word(27, 0x01);
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      if (alt) return std::nullopt;
      return machine::key_word(ctrl ? 127 : 8, 0x0E);
    case TERMKEY_SYM_TAB:
      if (alt || ctrl) return std::nullopt;
      return has(modifiers, TERMKEY_KEYMOD_SHIFT) ? extended(0x0F) : machine::key_word(9, 0x0F);
    case TERMKEY_SYM_SPACE:
      return unicode_key(' ', modifiers);
    default:
      return cursor_key(sym, modifiers);
  }
}

}  // namespace

std::optional<std::uint16_t> pc_key_word(const TermKeyKey& key) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      return unicode_key(key.code.codepoint, key.modifiers);
    case TERMKEY_TYPE_FUNCTION:
      return function_key(key.code.number, key.modifiers);
    case TERMKEY_TYPE_KEYSYM:
      return symbol_key(key.code.sym, key.modifiers);
    default:
      return std::nullopt;
  }
}

}  // namespace host
