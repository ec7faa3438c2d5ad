#include "host/terminal/input/input_modes.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/terminal/host_error.h"
#include "host/terminal/signals/fault_restore.h"

namespace host {

termios raw_input_modes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | IGNBRK |
                                        PARMRK | INPCK);
  raw.c_iflag |= BRKINT;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

namespace {

// What is waiting to be read now, without waiting for more.
std::string read_waiting(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0 || count <= 0) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  ssize_t n;
  do {
    n = ::read(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

}  // namespace

InputModes::InputModes(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) throw HostError("the terminal's modes cannot be read.");
  // Ctrl-C stays a signal until the terminal is taken over: it can still
  // end a start-up that waits for the sound system.
  termios starting = raw_input_modes(saved_);
  starting.c_lflag |= saved_.c_lflag & ISIG;
  fault_restore::install();
  fault_restore::arm(fd_, saved_, -1, "");
  ::tcsetattr(fd_, TCSANOW, &starting);
  // Everything the line discipline holds, a line not yet ended included,
  // is readable once the modes are no longer canonical.
  early_ = read_waiting(fd_);
  if ((saved_.c_iflag & ICRNL) != 0) std::replace(early_.begin(), early_.end(), '\n', '\r');
}

InputModes::~InputModes() {
  fault_restore::disarm();
  ::tcsetattr(fd_, TCSADRAIN, &saved_);
}

std::string InputModes::take_early_input() {
  return std::exchange(early_, {});
}

}  // namespace host
