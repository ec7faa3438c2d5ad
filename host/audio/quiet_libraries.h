#pragma once
// The sound libraries report every device they probe and fail to open (ALSA
// its plugin configurations, JACK a server that is not running) on stderr,
// over the program's screen. These hand both libraries' reports to handlers
// that drop them.

namespace host::audio {

void quiet_sound_libraries();

}  // namespace host::audio
