#include "host/audio/quiet_libraries.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace host::audio {

namespace {

void drop_alsa_report(const char*, int, const char*, int, const char*, ...) {}
void drop_jack_report(const char*) {}

using JackReportSetter = void (*)(void (*)(const char*));

}  // namespace

void quiet_sound_libraries() {
  snd_lib_error_set_handler(drop_alsa_report);
  // JACK is PortAudio's dependency, not ours: its setters are looked up in
  // what is loaded and used only when they are there.
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (void* setter = ::dlsym(RTLD_DEFAULT, name)) {
      reinterpret_cast<JackReportSetter>(setter)(drop_jack_report);
    }
  }
  // Probing JACK must not start a JACK server.
  ::setenv("JACK_NO_START_SERVER", "1", 0);
}

}  // namespace host::audio
