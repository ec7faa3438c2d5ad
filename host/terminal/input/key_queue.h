#pragma once
// The keys that the terminal delivered and the machine has not yet taken,
// in order: the machine's type-ahead buffer keeps 15 words, as the PC's
// does, and the queue hands it more as it makes room, as a keyboard that
// waits for room would. Beyond its bound, keys are dropped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/machine.h"

namespace host {

class KeyQueue {
 public:
  // 64 KiB of key words: far more than any paste into a name of 255.
  static constexpr std::size_t kCapacity = 32768;

  // Keeps `words` in order; returns how many of them did not fit.
  std::size_t add(const std::vector<std::uint16_t>& words);
  // Moves words to the machine while its buffer has room; true when any moved.
  bool hand_to(machine::Machine& m);
  bool empty() const { return words_.empty(); }
  std::size_t size() const { return words_.size(); }

 private:
  std::deque<std::uint16_t> words_;
};

}  // namespace host
