/*
 * Prints the recorded results, all or one name's, in a layout fitted to where the output goes. The
 * file is read whole, parsed, narrowed to the name and formatted, with the style worked out only
 * when there is something to show. An unknown path or a failed read gives 1 and a sentence on err;
 * having no results, or skipping unreadable lines, still gives 0.
 */
#include "app/main/history_command.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "host/record/history.h"
#include "host/record/results_file.h"

namespace app {

namespace {

host::record::HistoryStyle style_for(std::FILE* out) {
  host::record::HistoryStyle style;
  // Until this call the process is in the "C" locale, and nl_langinfo would report that locale's
  // character set instead of the user's.
  std::setlocale(LC_CTYPE, "");
  style.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  const int fd = ::fileno(out);
  if (!::isatty(fd)) {
    const char* columns = std::getenv("COLUMNS");
    // COLUMNS counts only when the output is no terminal. Text that is not a number reads as 0 and
    // leaves the default width.
    if (columns && std::atoi(columns) > 0) style.width = std::atoi(columns);
    return style;
  }
  const char* term = std::getenv("TERM");
  const char* no_colour = std::getenv("NO_COLOR");
  style.colour = term && *term && std::strcmp(term, "dumb") != 0 && !(no_colour && *no_colour);
  struct winsize size = {};
  // A terminal that does not know its size reports 0 columns, which must not become the width.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) style.width = size.ws_col;
  return style;
}

void tell(std::FILE* to, std::string_view program, const std::string& sentence) {
  std::fprintf(to, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               sentence.c_str());
}

}  // namespace

int show_history(const std::optional<std::string>& name, std::FILE* out, std::FILE* err,
                 std::string_view program) {
  const std::string path = host::record::results_path();
  if (path.empty()) {
    tell(err, program, "no home directory is known, so there is no results file.");
    return 1;
  }
  std::string text, error;
  const auto status = host::record::read_file(path, text, error);
  if (status == host::record::ReadStatus::Failed) {
    tell(err, program, error);
    return 1;
  }
  auto read = host::record::parse_results(text);
  if (name) {
    // The match is exact, case included.
    std::erase_if(read.records, [&](const auto& r) { return r.name != *name; });
  }
  if (read.records.empty()) {
    std::fprintf(out, "%s\n",
                 name ? ("No results are recorded for " + *name + ".").c_str()
                      : ("No results are recorded yet in " + path + ".").c_str());
  } else {
    std::fputs(host::record::history_text(read.records, style_for(out)).c_str(), out);
  }
  // The count covers the whole file, so it is told even when one name was asked for. It goes to
  // err to keep out of the listing.
  if (read.unreadable > 0) {
    tell(err, program,
         std::to_string(read.unreadable) + " line" + (read.unreadable == 1 ? "" : "s") + " of " +
             path + " could not be read and " + (read.unreadable == 1 ? "was" : "were") +
             " left out.");
  }
  return 0;
}

}  // namespace app
