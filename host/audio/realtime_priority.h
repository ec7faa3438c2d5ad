#pragma once
// Real-time scheduling for the thread that feeds a sound stream, as desktop
// sound programs ask for it: on a busy machine an ordinary thread may wait
// longer than the stream's queue lasts, and the output runs dry.

namespace host::audio {

// Puts the calling thread under round-robin real-time scheduling at a low
// priority, where the system grants it (RLIMIT_RTPRIO, or the capability
// to set any priority), or else the desktop's real-time broker does, asked
// in the background; a fork does not inherit it. True when the system
// granted it at once; where it is refused nothing changes.
bool raise_to_realtime();

}  // namespace host::audio
