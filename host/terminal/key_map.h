#pragma once
// From keys as the terminal library decodes them to the PC's key words
// (scan code in the high byte, character code in the low byte), as the
// standard keyboard service reports them.

#include <termkey.h>

#include <cstdint>
#include <optional>

namespace host {

// The key word of a decoded key, or nothing for a key that the PC's
// keyboard service does not report (F11, Alt with a cursor key, a mouse
// event and the like).
std::optional<std::uint16_t> pc_key_word(const TermKeyKey& key);

}  // namespace host
