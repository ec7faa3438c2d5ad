/*
 * A ring hands keys back in arrival order: head_ marks the oldest, and positions wrap at
 * kCapacity.
 */
#include "machine/keyboard.h"

namespace machine {

bool TypeAheadBuffer::push(std::uint16_t word) {
  if (count_ == kCapacity) return false;
  words_[(head_ + count_) % kCapacity] = word;
  ++count_;
  return true;
}

// The caller checks for an empty buffer first, since count_ is unsigned and would wrap.
std::uint16_t TypeAheadBuffer::pop() {
  const std::uint16_t word = words_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return word;
}

}  // namespace machine
