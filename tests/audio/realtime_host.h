#pragma once
// A machine host in real time for the sound card's end-to-end test and
// benchmark: machine time is the steady clock since an epoch, a wait sleeps
// until its time has come, and before each sleep the sound card takes the
// speaker changes made so far. No screen, no keys.
//
// Waking costs far more than what the machine does on a timer event, and a
// tone runs the timer at 32 times the clock tick rate (a wake-up every
// 1.7 ms). So the host sleeps to the next boundary of a fixed grid of
// `batch` after the event is due, and returns at once for events already
// due: the machine takes each of them with its own stamp, so the speaker's
// timeline stays exact; only its hand-over to the sound card is up to one
// batch late, which the card's fixed latency covers.

#include <chrono>

#include "host/audio/audio_output.h"
#include "machine/machine.h"

namespace audio_test {

class RealtimeHost : public machine::Host {
 public:
  // `batch` 0 wakes for every event on its time.
  RealtimeHost(std::chrono::steady_clock::time_point epoch, std::chrono::nanoseconds batch)
      : epoch_(epoch), batch_(batch) {}

  void attach(machine::Machine& m, host::AudioOutput& audio) {
    machine_ = &m;
    audio_ = &audio;
  }
  machine::Cycles now() override;
  void wait_until(machine::Cycles due) override;

 private:
  std::chrono::steady_clock::time_point epoch_;
  std::chrono::nanoseconds batch_;
  machine::Machine* machine_ = nullptr;
  host::AudioOutput* audio_ = nullptr;
};

}  // namespace audio_test
