#include "host/results/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::results {

namespace {

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string because(const std::string& what, const std::string& path, int error) {
  return what + " " + path + " (" + std::strerror(error) + ").";
}

// Makes each missing directory below the anchor, mode 0700 whatever the
// umask; the anchor itself must be there.
std::string make_directories(const ResultsPlace& place, const std::string& dir) {
  const std::string& anchor = place.anchor;
  struct stat st = {};
  if (::stat(anchor.c_str(), &st) != 0)
    return "the " + place.kind + " " + anchor + " does not exist.";
  if (!S_ISDIR(st.st_mode)) return anchor + " is not a directory.";
  if (dir.size() <= anchor.size()) return "";
  for (std::size_t slash = dir.find('/', anchor.size() + 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);
    } else if (errno != EEXIST) {
      return because("could not create the directory", part, errno);
    }
    if (slash == std::string::npos) break;
  }
  return "";
}

// Nobody but the user may own the directory or write in it, or they could
// put a link or a FIFO where the file should be.
std::string directory_refusal(int dir_fd, const std::string& dir) {
  struct stat st = {};
  if (::fstat(dir_fd, &st) != 0) return because("could not examine", dir, errno);
  if (st.st_uid != ::geteuid()) return "the directory " + dir + " belongs to another user.";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "other users may write in the directory " + dir + ".";
  }
  return "";
}

std::string file_refusal(const struct stat& st, const std::string& path) {
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link.";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file.";
  if (st.st_uid != ::geteuid()) return path + " belongs to another user.";
  return "";
}

// What stands at the file's name, looked at before opening it, so that
// nothing but a regular file of the user's is ever opened (opening a device
// may have effects of its own). Empty when it may be opened or is missing.
std::string before_open(int dir_fd, const std::string& name, const std::string& path) {
  struct stat st = {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? "" : because("could not examine", path, errno);
  }
  return file_refusal(st, path);
}

constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

PrivateFile open_in(int dir_fd, const std::string& name, const std::string& path) {
  PrivateFile file;
  file.refusal = before_open(dir_fd, name, path);
  if (!file.refusal.empty()) return file;
  file.fd = ::openat(dir_fd, name.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
  file.created = file.fd >= 0;
  if (file.fd < 0 && errno == EEXIST) file.fd = ::openat(dir_fd, name.c_str(), kOpenFlags);
  if (file.fd < 0) {
    file.refusal =
        errno == ELOOP ? path + " is a symbolic link." : because("could not open", path, errno);
    return file;
  }
  if (file.created) ::fchmod(file.fd, 0600);
  // Checked again on what was opened: the name may have changed meanwhile.
  struct stat st = {};
  if (::fstat(file.fd, &st) != 0) file.refusal = because("could not examine", path, errno);
  if (file.refusal.empty()) file.refusal = file_refusal(st, path);
  if (!file.refusal.empty()) {
    ::close(file.fd);
    file.fd = -1;
  }
  return file;
}

}  // namespace

ResultsPlace::ResultsPlace(std::string file_path)
    : path(std::move(file_path)), anchor(parent_of(parent_of(path))), kind("directory") {}

PrivateFile open_private_file(const ResultsPlace& place) {
  const std::string dir = parent_of(place.path);
  if (std::string error = make_directories(place, dir); !error.empty()) {
    return {-1, false, error};
  }
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return {-1, false, because("could not open", place.path, errno)};
  PrivateFile file;
  file.refusal = directory_refusal(dir_fd, dir);
  if (file.refusal.empty()) file = open_in(dir_fd, place.path.substr(dir.size() + 1), place.path);
  ::close(dir_fd);
  return file;
}

}  // namespace host::results
