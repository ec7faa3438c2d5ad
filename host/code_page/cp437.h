#pragma once
// Code page 437 and Unicode.

#include <cstdint>
#include <string>

namespace host {

// The glyph of a screen code; never a control character.
char32_t cp437_to_unicode(std::uint8_t code);
// The code page 437 code of a typed character, or -1 when it has none.
// Only printable characters map (32-126 and 128-255).
int unicode_to_cp437(char32_t c);
void append_utf8(std::string& out, char32_t c);

// For terminals that take only 7-bit characters: the VT100 line-drawing
// character nearest to a code's glyph (a name from terminfo's acsc, such
// as 'q' for a horizontal line), or 0 when there is none.
char cp437_line_drawing(std::uint8_t code);
// The printable ASCII character nearest to a code's glyph.
char cp437_to_ascii(std::uint8_t code);

}  // namespace host
