#pragma once
// Operations that build texts: the text of one character code (the Enter
// key's picture is three of them joined) and the joining of two texts,
// each refused with error 5.

#include <cstdint>

#include "core/text.h"

namespace core {

// A one-character text; error 5 outside 0..255.
Text char_text(std::int16_t code);
// The bytes of a then b; error 5 when the result would exceed 32767 bytes.
Text join_text(const Text& a, const Text& b);

}  // namespace core
