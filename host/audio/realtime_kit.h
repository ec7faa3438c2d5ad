#pragma once
// Real-time scheduling through the desktop's broker on the system message
// bus, for a user whom the system's limits do not let raise a thread
// (RLIMIT_RTPRIO of 0): the broker raises it on the program's behalf.

namespace host::audio {

// Asks the broker to run thread `thread` (a thread id of this process)
// under round-robin real-time scheduling at `priority`; waits for the
// answer at most half a second. True when it was granted. Where there is
// no bus, no broker or no message bus library, nothing changes.
bool ask_realtime_kit(long thread, int priority);

}  // namespace host::audio
