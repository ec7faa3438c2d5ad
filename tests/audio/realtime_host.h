#pragma once
// A machine host in real time for the sound card's end-to-end test and
// benchmark: machine time follows the steady clock since an epoch as on the
// terminal (the pacer lets it run a bounded step ahead, so a tone wakes the
// host at most 33 times a second), and before each sleep the sound card
// takes the speaker changes made so far. No screen, no keys. With
// `per_event` it wakes for every timer event on its time instead.

#include <chrono>

#include "host/audio/audio_output.h"
#include "host/pacing/pacer.h"
#include "machine/machine.h"

namespace audio_test {

class RealtimeHost : public machine::Host {
 public:
  RealtimeHost(std::chrono::steady_clock::time_point epoch, bool per_event)
      : pacer_(epoch), per_event_(per_event) {}

  void attach(machine::Machine& m, host::AudioOutput& audio) {
    machine_ = &m;
    audio_ = &audio;
  }
  machine::Cycles now() override;
  void wait_until(machine::Cycles due) override;

 private:
  void follow();

  host::Pacer pacer_;
  bool per_event_;
  machine::Machine* machine_ = nullptr;
  host::AudioOutput* audio_ = nullptr;
};

}  // namespace audio_test
