#include "host/terminal/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "host/terminal/cp437.h"

namespace host {

namespace {

// PC colour order (blue first) to the terminal's (red first).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string sgr(std::uint8_t attribute) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  std::string s = "\x1b[0;";
  s += std::to_string((fg & 8 ? 90 : 30) + kPcToAnsi[fg & 7]);
  s += ';' + std::to_string(40 + kPcToAnsi[bg]);
  if (attribute & 0x80) s += ";5";
  return s + 'm';
}

}  // namespace

TerminalHost::TerminalHost() : start_(std::chrono::steady_clock::now()) {
  ::tcgetattr(STDIN_FILENO, &saved_);
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  write_all("\x1b[?25l");
}

TerminalHost::~TerminalHost() { finish(); }

machine::Cycles TerminalHost::now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
  // Seconds and the rest apart, so that the product never overflows.
  return ns / 1000000000 * machine::kCyclesPerSecond +
         ns % 1000000000 * machine::kCyclesPerSecond / 1000000000;
}

void TerminalHost::wait_until(machine::Cycles due) {
  draw();
  const machine::Cycles left = due - now();
  const int timeout_ms =
      left <= 0 ? 0 : static_cast<int>((left * 1000 + machine::kCyclesPerSecond - 1) /
                                       machine::kCyclesPerSecond);
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, timeout_ms) > 0) read_keys();
}

void TerminalHost::read_keys() {
  char bytes[64];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    const std::uint8_t scan = c == 13 ? 0x1C : 0;
    machine_->key_arrived(machine::key_word(c == 127 ? 8 : c, scan));
  }
}

void TerminalHost::draw() {
  if (machine_ == nullptr || machine_->video().generation() == drawn_generation_) return;
  const auto& video = machine_->video();
  drawn_generation_ = video.generation();
  std::string out = "\x1b[?25l";
  for (int row = 0; row < machine::Video::kRows; ++row) {
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    int last_attribute = -1;
    for (int column = 0; column < video.width(); ++column) {
      const machine::Cell& cell = video.cell(row, column);
      if (cell.attribute != last_attribute) out += sgr(cell.attribute);
      last_attribute = cell.attribute;
      append_utf8(out, cp437_to_unicode(cell.code));
    }
  }
  out += "\x1b[0m\x1b[" + std::to_string(video.cursor_row() + 1) + ';' +
         std::to_string(video.cursor_column() + 1) + 'H';
  if (!video.cursor_shape().hidden()) out += "\x1b[?25h";
  write_all(out);
}

void TerminalHost::finish() {
  if (restored_) return;
  restored_ = true;
  draw();
  write_all("\x1b[0m\x1b[?25h");
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
}

}  // namespace host
