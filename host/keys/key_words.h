#pragma once
// From keys to the PC's key words (scan code in the high byte, character
// code in the low byte), as the standard keyboard service reports them.

#include <cstdint>
#include <optional>

#include "host/keys/key.h"

namespace host {

// The key word of a key, or nothing for a key that the PC's keyboard
// service does not report (F11, Alt with a cursor key, a character outside
// code page 437 and the like).
std::optional<std::uint16_t> pc_key_word(const Key& key);

}  // namespace host
