/*
 * Replaces ALSA's process-wide error handler with an empty one that stays installed after the
 * call.
 */
#include "host/audio/quiet_libraries.h"

#include <alsa/asoundlib.h>

namespace host::audio {

namespace {

void drop_alsa_report(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_sound_libraries() {
  snd_lib_error_set_handler(drop_alsa_report);
}

}  // namespace host::audio
