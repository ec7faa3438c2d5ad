/*
 * Loads the whole results file into memory, then lets the history writer draw records from it
 * through a filter by name and hand its text, piece by piece, to a buffer over the output stream.
 * Trouble with the file is told on the error stream, so the output carries just the table or the
 * sentence that nothing is recorded.
 */
#include "app/cli/history_command.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "host/results/history.h"
#include "host/results/results_file.h"

namespace app {

namespace {

host::results::HistoryStyle style_for(std::FILE* out) {
  host::results::HistoryStyle style;
  // A program starts in the "C" locale, and nl_langinfo would answer for that one; this takes the
  // character set from the environment first.
  std::setlocale(LC_CTYPE, "");
  style.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  const int fd = ::fileno(out);
  if (!::isatty(fd)) {
    const char* columns = std::getenv("COLUMNS");
    // Unset, zero or non-numeric COLUMNS (atoi gives 0) leaves the style's own default width.
    if (columns && std::atoi(columns) > 0) style.width = std::atoi(columns);
    return style;
  }
  const char* term = std::getenv("TERM");
  const char* no_colour = std::getenv("NO_COLOR");
  style.colour = term && *term && std::strcmp(term, "dumb") != 0 && !(no_colour && *no_colour);
  struct winsize size = {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) style.width = size.ws_col;
  return style;
}

void tell(std::FILE* to, std::string_view program, const std::string& sentence) {
  std::fprintf(to, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               sentence.c_str());
}

// Writes to `out` in pieces of about 64 KiB.
class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}
  // Writes the rest that never reached a full piece.
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void write(std::string_view part) {
    buffer_ += part;
    if (buffer_.size() >= kPiece) flush();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }
  std::FILE* out_;
  std::string buffer_;
};

}  // namespace

int show_history(const std::optional<std::string>& name, std::FILE* out, std::FILE* err,
                 std::string_view program) {
  const std::string path = host::results::results_path();
  if (path.empty()) {
    tell(err, program, "no home directory is known, so there is no results file.");
    return 1;
  }
  std::string text, error;
  const auto status = host::results::read_file(path, text, error);
  // Any other status goes on with the text as read; with no records in it, the run ends in the "No
  // results" sentence.
  if (status == host::results::ReadStatus::Failed) {
    tell(err, program, error);
    return 1;
  }
  int unreadable = 0;
  const host::results::ResultSource source = [&](const host::results::ResultVisitor& visit) {
    // Assigned, not added up, so a source walked twice still counts each bad line once.
    unreadable = host::results::for_each_result(text, [&](const auto& r, const auto& c) {
      if (!name || r.name == *name) visit(r, c);
    });
  };
  std::size_t shown = 0;
  {
    // The block ends the buffer's life, and so flushes it, before the sentences below are printed.
    Output lines(out);
    shown = host::results::write_history(source, style_for(out),
                                         [&lines](std::string_view part) { lines.write(part); });
  }
  if (shown == 0) {
    std::fprintf(out, "%s\n",
                 name ? ("No results are recorded for " + *name + ".").c_str()
                      : ("No results are recorded yet in " + path + ".").c_str());
  }
  if (unreadable > 0) {
    tell(err, program,
         std::to_string(unreadable) + " line" + (unreadable == 1 ? "" : "s") + " of " + path +
             " could not be read and " + (unreadable == 1 ? "was" : "were") + " left out.");
  }
  return 0;
}

}  // namespace app
