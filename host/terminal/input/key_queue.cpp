/*
 * Holds key words first in, first out: add() cuts off the newest when full, and hand_to() stops
 * once the machine's buffer fills.
 */
#include "host/terminal/input/key_queue.h"

#include <algorithm>

namespace host {

std::size_t KeyQueue::add(const std::vector<std::uint16_t>& words) {
  // Cannot wrap below zero, since only add() grows the queue and never past kCapacity.
  const std::size_t room = kCapacity - words_.size();
  const std::size_t kept = std::min(room, words.size());
  words_.insert(words_.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(kept));
  return words.size() - kept;
}

bool KeyQueue::hand_to(machine::Machine& m) {
  bool moved = false;
  while (!words_.empty() && !m.type_ahead().full()) {
    m.key_arrived(words_.front());
    words_.pop_front();
    moved = true;
  }
  return moved;
}

}  // namespace host
