#pragma once
// A fixed ring for one producer thread and one consumer thread, with no
// lock and no allocation: the program thread hands speaker changes to the
// sound device's callback through it.

#include <array>
#include <atomic>
#include <cstddef>

namespace host::audio {

template <typename T, std::size_t N>
class SpscQueue {
  static_assert((N & (N - 1)) == 0, "the capacity is a power of two");

 public:
  // Producer: false, changing nothing, when the ring is full.
  bool push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    items_[tail % N] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Consumer: false when the ring is empty.
  bool pop(T& value) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    value = items_[head % N];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<T, N> items_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace host::audio
