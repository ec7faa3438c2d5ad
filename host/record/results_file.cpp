/*
 * Appends each recorded result as one CSV line to a file under the user's data directory, and
 * supplies that file's path, the time stamps and the reading of its raw text. append_result leads
 * the work: it makes the directories, opens the file, asks lead_in what must go before the record,
 * then writes both as one run of bytes. Errors travel as finished sentences, with an empty string
 * for success, while read_file also tells a missing file from one that failed.
 */
#include "host/record/results_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/record/csv.h"

namespace host::record {

namespace {

// An unset variable comes from getenv as null. Relative paths are refused too, since the file
// would then move with the working directory.
bool absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

std::string home_from_user_database() {
  struct passwd entry = {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // A user without an entry gives 0 with `found` still null, so both are tested. The strings of
  // the entry lie in `buffer`, so the directory is copied out before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return "";
  return found->pw_dir ? found->pw_dir : "";
}

// The error number is passed in because later calls may overwrite errno.
std::string failure(const char* what, const std::string& path, int error) {
  return std::string("the result was not recorded: ") + what + " " + path + " (" +
         std::strerror(error) + ").";
}

// Creates each missing directory of `dir`, mode 0700 whatever the umask.
std::string make_directories(const std::string& dir) {
  // The search starts at 1 to step over the root slash: "/home/a/.local" gives "/home", "/home/a",
  // then the whole path once no slash is left.
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    struct stat st = {};
    if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // already there, left as it is
    } else if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);
    } else if (errno != EEXIST) {
      // EEXIST is let through because another process may have made the directory since the stat.
      // If something else has that name, a later step fails and reports it.
      return failure("could not create the directory", part, errno);
    }
    if (slash == std::string::npos) break;
  }
  return "";
}

// Opens the file for appending; `created` tells whether this call made it.
int open_for_append(const std::string& path, bool& created) {
  // O_EXCL makes the open fail on an existing file, which is how `created` is known; the second
  // open then leaves that file's mode alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (created) ::fchmod(fd, 0600);
  return fd;
}

// Made by csv_line, so it already ends in a line break and a record can follow directly.
std::string header_line() {
  return csv_line(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
}

// What goes before the record: the header in an empty file; a line break
// after a last line that was cut off; the header again where the one in
// force names older columns.
std::string lead_in(const std::string& path, int fd) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return header_line();
  std::string text, error;
  // The descriptor is write-only, so the text is read through a second open by path.
  if (read_file(path, text, error) != ReadStatus::Read || text.empty()) return "";
  const std::string line_break = text.back() == '\n' ? "" : "\n";
  return line_break + (ends_under_current_header(text) ? "" : header_line());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal before any byte was written only means trying again; a partial write goes round
    // with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The order must follow kColumns, whose names head the file: the reader falls back on these
// positions, with the time at 0 and the limit at 3.
std::vector<std::string> fields_of(const ResultRecord& r) {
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
    // append_result turns this empty path into its message about the home directory.
    return "";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quorvantelidaskope/results.csv";
}

std::string results_path() {
  const char* home = std::getenv("HOME");
  // Kept in a named string so that the pointer from c_str() stays valid through the call below.
  const std::string from_database = absolute(home) ? "" : home_from_user_database();
  return results_path(std::getenv("XDG_DATA_HOME"), absolute(home) ? home : from_database.c_str());
}

std::string append_result(const std::string& path, const ResultRecord& r) {
  if (path.empty()) return "the result was not recorded: no home directory is known.";
  if (auto error = make_directories(path.substr(0, path.rfind('/'))); !error.empty()) {
    return error;
  }
  bool created = false;
  const int fd = open_for_append(path, created);
  if (fd < 0) return failure("could not open", path, errno);
  const std::string bytes = lead_in(path, fd) + csv_line(fields_of(r));
  const bool written = write_all(fd, bytes);
  // Saved before close, which may change errno. A failed close is reported only when the write
  // itself succeeded, so the first error is the one told.
  const int write_error = errno;
  if (::close(fd) != 0 && written) return failure("could not write", path, errno);
  return written ? "" : failure("could not write", path, write_error);
}

std::string iso8601(const std::tm& local, long utc_offset_seconds) {
  // The sign is taken off here and printed once: -12600 seconds gives 210 minutes, shown as
  // -03:30.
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
  return iso8601(local, local.tm_gmtoff);
}

// Appends to `text`, so callers pass it empty; after a failure it may hold the part already read.
// A missing file leaves `error` untouched.
ReadStatus read_file(const std::string& path, std::string& text, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (errno == ENOENT) return ReadStatus::Missing;
    error = "the results file " + path + " could not be read (" + std::strerror(errno) + ").";
    return ReadStatus::Failed;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // Asked before fclose, after which the stream may not be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (!failed) return ReadStatus::Read;
  error = "the results file " + path + " could not be read.";
  return ReadStatus::Failed;
}

}  // namespace host::record
