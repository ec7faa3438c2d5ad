#pragma once
// ALSA reports every plugin configuration it fails to open on stderr, over
// the program's screen. This hands its reports to a handler that drops them.

namespace host::audio {

void quiet_sound_libraries();

}  // namespace host::audio
