// The program's entry in a web page.

#include <emscripten.h>

#include <exception>
#include <string>

#include "app/program.h"
#include "host/web/browser_keys.h"
#include "host/web/web_host.h"
#include "machine/machine.h"

EM_JS(void, qvk_program_ended, (const char* failure),
      { QvkPage.programEnded(UTF8ToString(failure)); });

namespace {

char key_buffer[64];

}  // namespace

// The page asks, for each key event, what it is to the program: a key word
// (0 to 65535), a Ctrl-Break (-2) or nothing (-1), and whether to leave it
// to the browser (-3).
extern "C" EMSCRIPTEN_KEEPALIVE char* qvk_key_buffer() {
  return key_buffer;
}

extern "C" EMSCRIPTEN_KEEPALIVE int qvk_key_word(int numpad, int modifiers) {
  const host::web::BrowserKey key{key_buffer, numpad != 0, modifiers};
  if (host::web::browser_shortcut(key)) return -3;
  const host::web::KeyMeaning meaning = host::web::key_meaning(key);
  switch (meaning.kind) {
    case host::web::KeyMeaning::kWord:
      return meaning.word;
    case host::web::KeyMeaning::kBreak:
      return -2;
    default:
      return -1;
  }
}

int main() {
  host::web::WebHost host;
  machine::Machine machine(host);
  host.attach(machine);
  std::string failure;
  try {
    app::run_program(machine);
  } catch (const machine::HostStop&) {
    failure = host.failure();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  host.finish();
  qvk_program_ended(failure.c_str());
  return 0;
}
