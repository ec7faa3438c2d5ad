#pragma once
// Text: a value string of code-page-437 bytes, at most 32767 long.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class Text {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  Text() = default;
  // Raises error 14 when the bytes exceed the longest text.
  explicit Text(std::string_view bytes);
  static Text of_byte(std::uint8_t code);

  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  const std::string& bytes() const { return bytes_; }

  // Byte by byte as unsigned values; a proper prefix is the lesser text.
  friend std::strong_ordering operator<=>(const Text& a, const Text& b);
  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
};

}  // namespace core
