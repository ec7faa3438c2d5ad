/*
 * Machine time comes either from the pacer or, with per_event_, straight from the steady clock; in
 * both modes a wait that has to sleep passes through follow() first.
 */
#include "realtime_host.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace audio_test {

machine::Cycles RealtimeHost::now() {
  if (per_event_) return machine::cycles_in(std::chrono::steady_clock::now() - pacer_.epoch());
  return pacer_.now();
}

void RealtimeHost::follow() {
  // Until attach() has run, waits still sleep but hand nothing on.
  if (audio_ == nullptr || machine_ == nullptr) return;
  audio_->follow(*machine_);
  try {
    audio_->check();
  } catch (const machine::HostFailure& failure) {  // the tool ends as the program would
    std::fprintf(stderr, "play_sequence: %s\n", failure.sentence.c_str());
    std::exit(1);
  }
}

void RealtimeHost::wait_until(machine::Cycles due) {
  if (per_event_) {
    if (now() >= due) return;
    follow();
    std::this_thread::sleep_until(pacer_.time_of(due));
    return;
  }
  // A granted wait returns without sleeping, so its speaker changes stay until a later wait
  // sleeps.
  if (pacer_.grant(due)) return;
  follow();
  std::this_thread::sleep_until(pacer_.wake_for(due));
  pacer_.woke();
  pacer_.grant(due);
}

}  // namespace audio_test
