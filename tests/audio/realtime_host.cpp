#include "realtime_host.h"

#include <thread>

namespace audio_test {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Machine time in nanoseconds since the epoch, rounded up, so that now()
// has reached `at` on waking at that time.
std::int64_t nanos_at(machine::Cycles at) {
  const std::int64_t rest = at % machine::kCyclesPerSecond;
  return at / machine::kCyclesPerSecond * kNanosPerSecond +
         (rest * kNanosPerSecond + machine::kCyclesPerSecond - 1) / machine::kCyclesPerSecond;
}

}  // namespace

// Whole seconds and the rest apart, so that neither product can overflow.
machine::Cycles RealtimeHost::now() {
  const auto since = std::chrono::steady_clock::now() - epoch_;
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns / kNanosPerSecond * machine::kCyclesPerSecond +
         ns % kNanosPerSecond * machine::kCyclesPerSecond / kNanosPerSecond;
}

void RealtimeHost::wait_until(machine::Cycles due) {
  if (now() >= due) return;  // taken at once, with the others of this batch
  if (audio_ != nullptr && machine_ != nullptr) audio_->follow(*machine_);
  std::int64_t wake = nanos_at(due);
  if (const std::int64_t batch = batch_.count(); batch > 0) {
    wake = (wake + batch - 1) / batch * batch;
  }
  std::this_thread::sleep_until(epoch_ + std::chrono::nanoseconds(wake));
}

}  // namespace audio_test
