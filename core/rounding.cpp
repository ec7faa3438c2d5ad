#include "core/rounding.h"

#include <cmath>

#include "core/errors.h"

namespace core {

std::int16_t round_to_integer(float x) {
  // std::round rounds halves away from zero; a float converts to double exactly.
  const double r = std::round(static_cast<double>(x));
  // Not a number fits no integer either: it overflows as the out-of-range do.
  if (std::isnan(r) || r < -32768.0 || r > 32767.0) raise(ErrorCode::Overflow);
  return static_cast<std::int16_t>(r);
}

}  // namespace core
