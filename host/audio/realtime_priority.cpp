#include "host/audio/realtime_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "host/audio/realtime_kit.h"

namespace host::audio {

namespace {

// Below the sound servers' own threads (PulseAudio's and PipeWire's ask for
// 5 to 20 at most, rtkit grants up to 20), above every ordinary thread.
constexpr int kPriority = 4;

}  // namespace

bool raise_to_realtime() {
  rlimit limit{};
  int priority = kPriority;
  if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0) {
    priority = std::min(priority, static_cast<int>(limit.rlim_cur));
  }
  // A limit of 0 still lets a thread with the capability raise itself.
  sched_param param{};
  param.sched_priority = priority;
  const auto thread = static_cast<pid_t>(::syscall(SYS_gettid));
  if (::sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return true;
  // An ordinary user on a desktop: the system's real-time broker may grant
  // it. Asked from a thread of its own, as the bus may take its time (up to
  // its 25 s default to greet a connection) and the caller feeds a stream.
  std::thread([thread, priority] { ask_realtime_kit(thread, priority); }).detach();
  return false;
}

}  // namespace host::audio
