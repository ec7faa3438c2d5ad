/*
 * Builds length-checked texts and puts them in byte order.
 */
#include "core/text.h"

#include <algorithm>

#include "core/errors.h"

namespace core {

Text::Text(std::string_view bytes) {
  if (bytes.size() > kMaxLength) raise(ErrorCode::OutOfStringSpace);
  bytes_.assign(bytes);
}

Text Text::of_byte(std::uint8_t code) {
  Text t;
  // Code 0 becomes a real byte, giving length 1, not an empty text; poll_key relies on this.
  t.bytes_.assign(1, static_cast<char>(code));
  return t;
}

std::strong_ordering operator<=>(const Text& a, const Text& b) {
  // Where char is signed, bytes from 0x80 up would otherwise sort before the letters.
  auto as_unsigned = [](char c) { return static_cast<unsigned char>(c); };
  const std::size_t common = std::min(a.length(), b.length());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = as_unsigned(a.bytes_[i]);
    const auto y = as_unsigned(b.bytes_[i]);
    if (x != y) return x <=> y;
  }
  return a.length() <=> b.length();
}

}  // namespace core
