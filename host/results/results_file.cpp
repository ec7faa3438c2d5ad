/*
 * Works out where the results file lies, appends results to it and reads its text back. The
 * environment gives a path and an anchor directory; append_result opens the file through
 * open_private_file, looks at what it already holds to decide what must precede the record, and
 * writes both together. Failures to append come back as a sentence, with an empty string for
 * success, while read_file reports by status and leaves parsing to others.
 */
#include "host/results/results_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/results/csv.h"

namespace host::results {

namespace {

bool absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

std::string home_from_user_database() {
  struct passwd entry = {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // The strings in the entry point into the local buffer, so the directory is returned as a
  // std::string copy.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return "";
  return found->pw_dir ? found->pw_dir : "";
}

std::string failure(const char* what, const std::string& path, int error) {
  return std::string("the result was not recorded: ") + what + " " + path + " (" +
         std::strerror(error) + ").";
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string header_line() {
  return csv_line(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
}

// The whole of an open file, read from its start; empty when it cannot be.
std::string contents(int fd, off_t size) {
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // Reads at an explicit offset, so a short read resumes where it stopped: after 100 bytes the
    // next call starts at 100.
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that became shorter after its size was taken ends the loop early; the unfilled zero
  // bytes are cut off here.
  text.resize(got);
  return text;
}

// What goes before the record: the header in an empty file; a line break
// after a last line that was cut off; the header again where the one in
// force names older columns.
std::string lead_in(int fd) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return header_line();
  const std::string text = contents(fd, st.st_size);
  // The file has bytes but none could be read, so nothing is known of its header and the record
  // goes in without a lead-in.
  if (text.empty()) return "";
  // Without this break the new record would run on from the cut-off line and both would be lost to
  // the parser.
  const std::string line_break = text.back() == '\n' ? "" : "\n";
  return line_break + (ends_under_current_header(text) ? "" : header_line());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the rest goes out in the next round. On failure
    // errno is left for the caller to report.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string level_text(double level_dbfs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", level_dbfs);
  return text;
}

std::vector<std::string> fields_of(const ResultRow& r) {
  // The order must stay that of kColumns, since header_line writes those names above these values.
  return {r.time,      r.name,       r.ear,           r.limit_hz,   r.output,
          r.rate_hz,   r.level_dbfs, r.volume_db,     r.ceiling_hz, r.false_presses,
          r.procedure, r.seed,       r.output_changed};
}

std::string results_path(const char* xdg_data_home, const char* home) {
  std::string base;
  if (absolute(xdg_data_home)) {
    base = xdg_data_home;
  } else if (absolute(home)) {
    base = std::string(home) + "/.local/share";
  } else {
    return "";
  }
  return without_trailing_slashes(base) + "/quorvantelidaskope/results.csv";
}

// The data home is made under the home only; one elsewhere must exist.
std::optional<ResultsPlace> results_place(const char* xdg_data_home, const char* home) {
  std::string path = results_path(xdg_data_home, home);
  if (path.empty()) return std::nullopt;
  const std::string data_home = absolute(xdg_data_home) ? xdg_data_home : "";
  std::string anchor = absolute(home) ? without_trailing_slashes(home) : "";
  // The slash is part of the comparison, so that home /home/ann does not claim a path under
  // /home/anna.
  const bool under_home = !anchor.empty() && path.compare(0, anchor.size() + 1, anchor + "/") == 0;
  // Reached only with an absolute data home: a path built from the home would have begun with it.
  if (!under_home) anchor = without_trailing_slashes(data_home);
  return ResultsPlace(std::move(path), std::move(anchor),
                      under_home ? "home directory" : "data directory (XDG_DATA_HOME)");
}

std::string results_path() {
  const auto place = results_place();
  return place ? place->path : "";
}

std::optional<ResultsPlace> results_place() {
  const char* home = std::getenv("HOME");
  // Kept in a named variable because the call below takes a pointer into it.
  const std::string from_database = absolute(home) ? "" : home_from_user_database();
  return results_place(std::getenv("XDG_DATA_HOME"), absolute(home) ? home : from_database.c_str());
}

std::string append_result(const std::optional<ResultsPlace>& place, const ResultRow& r) {
  if (!place) return "the result was not recorded: no home directory is known.";
  const PrivateFile file = open_private_file(*place);
  if (file.fd < 0) return "the result was not recorded: " + file.refusal;
  // Lead-in and record form one buffer, so they normally reach the file in a single appending
  // write.
  const std::string bytes = lead_in(file.fd) + csv_line(fields_of(r));
  const bool written = write_all(file.fd, bytes);
  // Saved before close, which may set errno itself.
  const int write_error = errno;
  const std::string& path = place->path;
  // Close can report a write error that came late; when the write had already failed, that first
  // error is the one told.
  if (::close(file.fd) != 0 && written) return failure("could not write", path, errno);
  return written ? "" : failure("could not write", path, write_error);
}

std::string iso8601(const std::tm& local, long utc_offset_seconds) {
  // The sign is taken off before dividing and printed on its own: -12600 seconds gives 210
  // minutes, then -03:30.
  const long minutes = (utc_offset_seconds < 0 ? -utc_offset_seconds : utc_offset_seconds) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, utc_offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string iso8601_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_gmtoff is the offset in force at that moment, daylight saving included.
  return iso8601(local, local.tm_gmtoff);
}

// Opened as the writer opens it: no link followed, nothing waited for, and
// nothing read but a regular file.
ReadStatus read_file(const std::string& path, std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return ReadStatus::Missing;
  // The start of the sentence, finished by whichever branch fails. It stays in `error` after a
  // good read too, so callers must go by the status.
  error = "the results file " + path + " could not be read";
  if (fd < 0) {
    error += errno == ELOOP ? ": it is a symbolic link."
                            : " (" + std::string(std::strerror(errno)) + ").";
    return ReadStatus::Failed;
  }
  struct stat st = {};
  // Checked on the open descriptor, so it concerns the very file that would be read; a failure
  // here keeps the loop below from reading.
  bool failed = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  if (failed) error += ": it is not a regular file.";
  char buffer[65536];
  ssize_t n = 0;
  while (!failed && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error += " (" + std::string(std::strerror(errno)) + ").";
      failed = true;
    } else {
      // Added to what `text` already holds, and bytes read before an error stay in it.
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return failed ? ReadStatus::Failed : ReadStatus::Read;
}

}  // namespace host::results
