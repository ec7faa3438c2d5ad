#pragma once
// The steady clock in seconds, the time base shared by the program thread
// and the sound threads.

#include <chrono>

namespace host::audio {

inline double steady_seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

inline double steady_now() {
  return steady_seconds(std::chrono::steady_clock::now());
}

}  // namespace host::audio
