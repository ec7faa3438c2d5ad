#include "core/rounding.h"

#include <cmath>

#include "core/errors.h"

namespace core {

std::int16_t round_to_integer(float x) {
  // std::round rounds halves away from zero; a float converts to double exactly.
  const double r = std::round(static_cast<double>(x));
  if (!(r >= -32768.0 && r <= 32767.0)) raise(ErrorCode::Overflow);
  return static_cast<std::int16_t>(r);
}

}  // namespace core
