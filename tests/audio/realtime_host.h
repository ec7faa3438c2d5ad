#pragma once
// A machine host in real time for the sound card's end-to-end test and
// benchmark: machine time is the steady clock since an epoch, a wait sleeps
// until its time has come, and before each sleep the sound card takes the
// speaker changes made so far. No screen, no keys.

#include <chrono>

#include "host/audio/audio_output.h"
#include "machine/machine.h"

namespace audio_test {

class RealtimeHost : public machine::Host {
 public:
  explicit RealtimeHost(std::chrono::steady_clock::time_point epoch) : epoch_(epoch) {}

  void attach(machine::Machine& m, host::AudioOutput& audio) {
    machine_ = &m;
    audio_ = &audio;
  }
  machine::Cycles now() override;
  void wait_until(machine::Cycles due) override;

 private:
  std::chrono::steady_clock::time_point epoch_;
  machine::Machine* machine_ = nullptr;
  host::AudioOutput* audio_ = nullptr;
};

}  // namespace audio_test
