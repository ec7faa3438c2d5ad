#include "realtime_host.h"

#include <thread>

namespace audio_test {

machine::Cycles RealtimeHost::now() {
  return machine::cycles_in(std::chrono::steady_clock::now() - epoch_);
}

void RealtimeHost::wait_until(machine::Cycles due) {
  if (now() >= due) return;  // taken at once, with the others of this batch
  if (audio_ != nullptr && machine_ != nullptr) audio_->follow(*machine_);
  std::int64_t wake = machine::time_for(due).count();
  if (const std::int64_t batch = batch_.count(); batch > 0) {
    wake = (wake + batch - 1) / batch * batch;
  }
  std::this_thread::sleep_until(epoch_ + std::chrono::nanoseconds(wake));
}

}  // namespace audio_test
