#include "app/cli/start_failure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace app {

namespace {

// The saved standard error and /dev/null, or -1.
int saved_stderr = -1;
int null_fd = -1;

}  // namespace

// With malloc, not new: where memory is that short, even the exception
// that a failing new throws inside may find no room, which ends the process.
bool memory_short(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  std::free(probe);
  return probe == nullptr;
}

// The sound libraries need a dozen files at once or so, some only for a
// moment (a connection that fails for want of a file may report itself as
// refused): below this limit a failure to open the sound output is put
// down to it.
constexpr rlim_t kFewestFiles = 16;

bool files_short() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kFewestFiles) return true;
  constexpr std::size_t kFew = 4;
  std::array<int, kFew> fds{};
  fds.fill(-1);
  bool short_of_files = false;
  for (int& fd : fds) {
    fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    short_of_files = short_of_files || fd < 0;
  }
  for (const int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  return short_of_files;
}

std::string files_sentence(const std::string& what) {
  rlimit limit{};
  const bool known = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  const std::string count = known ? "only " + std::to_string(limit.rlim_cur) : "too few";
  return what + ": it may open " + count + " files at once (ulimit -n).";
}

std::string start_sentence(const std::exception& e) {
  return files_short() ? files_sentence("the program cannot start") : e.what();
}

std::string sentence_for(const std::system_error& e) {
  const bool try_again = e.code() == std::errc::resource_unavailable_try_again;
  if (e.code() == std::errc::not_enough_memory || (try_again && memory_short())) {
    return "there is not enough memory for the program.";
  }
  if (try_again) return "the program could not start a thread: too many processes run (ulimit -u).";
  if (e.code() == std::errc::too_many_files_open) return files_sentence("the program failed");
  return "the program failed: " + e.code().message() + ".";
}

// A standard error that is closed needs no quieting: only a want of files
// is a failure.
bool QuietStderr::prepare() {
  bool closed = false;
  if (saved_stderr < 0) {
    saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    closed = saved_stderr < 0 && errno == EBADF;
  }
  if (null_fd < 0 && !closed) null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return closed || (saved_stderr >= 0 && null_fd >= 0);
}

QuietStderr::Away::Away() {
  if (saved_stderr < 0 || null_fd < 0) prepare();
  if (saved_stderr < 0) return;
  if (null_fd >= 0) {
    away_ = ::dup2(null_fd, STDERR_FILENO) >= 0;
    return;
  }
  // One file to spare went to keep standard error: /dev/null is opened in
  // its place, as the lowest free descriptor.
  ::close(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  away_ = null == STDERR_FILENO;
  if (away_) return;
  if (null >= 0) ::close(null);
  ::dup2(saved_stderr, STDERR_FILENO);  // nowhere to send it: it stays
}

QuietStderr::Away::~Away() {
  if (away_) ::dup2(saved_stderr, STDERR_FILENO);
}

}  // namespace app
