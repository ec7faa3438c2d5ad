#pragma once

#include <cstdint>

#include "core/text.h"

namespace console {

// A one-character text; error 5 outside 0..255.
core::Text char_text(std::int16_t code);
// The bytes of a then b; error 5 when the result would exceed 32767 bytes.
core::Text join_text(const core::Text& a, const core::Text& b);

}  // namespace console
