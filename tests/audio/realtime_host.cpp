#include "realtime_host.h"

#include <thread>

namespace audio_test {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

// Whole seconds and the rest apart, so that neither product can overflow.
machine::Cycles RealtimeHost::now() {
  const auto since = std::chrono::steady_clock::now() - epoch_;
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns / kNanosPerSecond * machine::kCyclesPerSecond +
         ns % kNanosPerSecond * machine::kCyclesPerSecond / kNanosPerSecond;
}

void RealtimeHost::wait_until(machine::Cycles due) {
  if (audio_ != nullptr && machine_ != nullptr) audio_->follow(*machine_);
  // Rounded up to the nanosecond, so that now() has reached `due` on waking.
  const std::int64_t rest = due % machine::kCyclesPerSecond;
  const std::int64_t ns =
      due / machine::kCyclesPerSecond * kNanosPerSecond +
      (rest * kNanosPerSecond + machine::kCyclesPerSecond - 1) / machine::kCyclesPerSecond;
  std::this_thread::sleep_until(epoch_ + std::chrono::nanoseconds(ns));
}

}  // namespace audio_test
