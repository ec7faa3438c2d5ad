#pragma once
// Rounding a figure to an integer as the system does: a pitch in hertz is
// rounded before it becomes a tone request.

#include <cstdint>

namespace core {

// Rounds halves away from zero to a signed 16-bit integer; error 6 (Overflow)
// outside -32768..32767.
std::int16_t round_to_integer(float x);

}  // namespace core
