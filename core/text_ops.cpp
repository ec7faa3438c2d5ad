// A one-character text and the joining of two texts, with their limits.

#include "core/text_ops.h"

#include "core/errors.h"

namespace core {

Text char_text(std::int16_t code) {
  if (code < 0 || code > 255) core::raise(core::ErrorCode::IllegalFunctionCall);
  return Text::of_byte(static_cast<std::uint8_t>(code));
}

Text join_text(const Text& a, const Text& b) {
  if (a.length() + b.length() > Text::kMaxLength) {
    core::raise(core::ErrorCode::IllegalFunctionCall);
  }
  return Text(a.bytes() + b.bytes());
}

}  // namespace core
