/*
 * Builds new texts from a character code or from two existing texts.
 */
#include "console/text_ops.h"

#include "core/errors.h"

namespace console {

core::Text char_text(std::int16_t code) {
  if (code < 0 || code > 255) core::raise(core::ErrorCode::IllegalFunctionCall);
  return core::Text::of_byte(static_cast<std::uint8_t>(code));
}

core::Text join_text(const core::Text& a, const core::Text& b) {
  // Tested before joining, because the Text constructor would raise error 14 for the same excess.
  if (a.length() + b.length() > core::Text::kMaxLength) {
    core::raise(core::ErrorCode::IllegalFunctionCall);
  }
  return core::Text(a.bytes() + b.bytes());
}

}  // namespace console
