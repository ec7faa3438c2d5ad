#pragma once
// The keyboard's type-ahead buffer: 15 key words (scan code in the high
// byte, character code in the low byte). A key arriving while it is full is
// lost. Only the machine's own keyboard service takes words out of it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace machine {

class TypeAheadBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // False when the buffer was full and the key is lost.
  bool push(std::uint16_t word);
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == kCapacity; }
  std::size_t size() const { return count_; }
  std::uint16_t front() const { return words_[head_]; }
  std::uint16_t pop();

 private:
  std::array<std::uint16_t, kCapacity> words_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

inline constexpr std::uint16_t key_word(std::uint8_t char_code, std::uint8_t scan_code) {
  return static_cast<std::uint16_t>((scan_code << 8) | char_code);
}

}  // namespace machine
