// The program's entry in a web page.

#include <emscripten.h>

#include <exception>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/web/web_results.h"
#include "host/results/results_file.h"
#include "host/web/browser_keys.h"
#include "host/web/page_inputs.h"
#include "host/web/web_host.h"
#include "machine/machine.h"

EM_JS(void, qvk_program_ended, (const char* failure),
      { QvkPage.programEnded(UTF8ToString(failure)); });
EM_JS(void, qvk_store_result, (const char* header, const char* line),
      { QvkPage.storeResult(UTF8ToString(header), UTF8ToString(line)); });
EM_JS(int, qvk_sample_rate, (), { return QvkSound.rate; });

namespace {

char key_buffer[64];

}  // namespace

// The page asks, for each key event, what it is to the program: a key word,
// a Ctrl-Break or nothing, or one to leave to the browser (page_inputs.h).
extern "C" EMSCRIPTEN_KEEPALIVE char* qvk_key_buffer() {
  return key_buffer;
}

extern "C" EMSCRIPTEN_KEEPALIVE int qvk_key_word(int numpad, int modifiers) {
  const host::web::BrowserKey key{key_buffer, numpad != 0, modifiers};
  if (host::web::browser_shortcut(key)) return host::web::kBrowserKey;
  const host::web::KeyMeaning meaning = host::web::key_meaning(key);
  switch (meaning.kind) {
    case host::web::KeyMeaning::kWord:
      return meaning.word;
    case host::web::KeyMeaning::kBreak:
      return host::web::kBreakInput;
    default:
      return host::web::kNoInput;
  }
}

// The history of the stored results (page.js asks for it), as --history
// shows it; valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* qvk_history(const char* stored) {
  static std::string text;
  text = app::web_history(stored);
  return text.c_str();
}

namespace {

// Each result goes to the page's storage as a line of the results file.
void store_result(const lifecycle::TestResult& r) {
  try {
    const app::WebResult result{host::results::iso8601_now(),
                                r.first_name,
                                r.limit,
                                qvk_sample_rate(),
                                r.ceiling_hz,
                                r.false_presses,
                                r.careful,
                                r.seed};
    qvk_store_result(app::web_results_header().c_str(), app::web_result_line(result).c_str());
  } catch (const std::exception&) {
    // A result that cannot be kept costs the run nothing.
  }
}

}  // namespace

int main() {
  host::web::WebHost host;
  machine::Machine machine(host);
  host.attach(machine);
  std::string failure;
  try {
    app::run_program(machine, store_result);
  } catch (const machine::HostFailure& f) {
    failure = f.sentence;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  host.finish();
  qvk_program_ended(failure.c_str());
  return 0;
}
