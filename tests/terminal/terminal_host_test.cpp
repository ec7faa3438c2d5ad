// The terminal host on a pseudo-terminal of the test's own, in real time:
// keys, signals, the terminal's modes and what reaches the screen. The
// waits are short, and nothing is asserted of how long they take beyond
// their order.

#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using machine::Cycles;
using machine::kCyclesPerSecond;

// The host on the pseudo-terminal with its machine, the terminal taken over.
struct Hosted {
  explicit Hosted(int fd) : terminal(fd, fd), m(terminal) {
    terminal.attach(m);
    terminal.take_over();
  }
  host::TerminalHost terminal;
  machine::Machine m;
};

class TerminalHostTest : public ::testing::Test {
 protected:
  TerminalHostTest() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    ::setenv("TERM", "xterm-256color", 1);
    ::tcgetattr(slave_, &before_);
  }
  ~TerminalHostTest() override {
    ::close(master_);
    ::close(slave_);
  }

  // What the host has sent to the terminal so far.
  std::string screen_output() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(TerminalHostTest, WaitReturnsWhenDueAndCallsTheIdleObserver) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  int idles = 0;
  terminal.set_idle_observer([&] { ++idles; });
  const Cycles due = terminal.now() + kCyclesPerSecond / 10;  // beyond the pacer's lead
  terminal.wait_until(due);
  EXPECT_GE(terminal.now(), due);
  EXPECT_GE(idles, 1);
  terminal.finish();
  EXPECT_EQ(idles, 2) << "once more at finish";
  EXPECT_GE(terminal.epoch(), host::TerminalHost::Clock::time_point{});
}

// A timer event that is already due is taken at once: after a grouped
// sleep the machine works through the events that fell due meanwhile, one
// per wait, without sleeping for each (else a tone's fast ticks fall behind
// the clock and a waiting tone request starts late).
TEST_F(TerminalHostTest, WaitForAnEventAlreadyDueDoesNotSleep) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  int sleeps = 0;
  terminal.set_idle_observer([&] { ++sleeps; });
  terminal.wait_until(terminal.now() + kCyclesPerSecond / 1000);
  const int after_first = sleeps;
  for (int i = 0; i < 20; ++i) terminal.wait_until(terminal.now() - 1);
  EXPECT_EQ(sleeps, after_first);
  terminal.finish();
}

// A tone's timer events, 1.7 ms apart, are taken in groups: machine time
// runs at most the pacer's lead ahead of the clock, never behind it by
// more than a wake's lateness, and the host sleeps at most 50 times a
// second.
TEST_F(TerminalHostTest, ToneEventsWakeTheHostAtMostFiftyTimesASecond) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  int sleeps = 0;
  terminal.set_idle_observer([&] { ++sleeps; });
  const auto start = host::TerminalHost::Clock::now();
  const auto lead = machine::cycles_in(host::Pacer::kAhead);
  Cycles due = terminal.now();
  for (int tick = 0; tick < 300; ++tick) {  // half a second of fast ticks
    due += 2048;
    terminal.wait_until(due);
    const Cycles clock = machine::cycles_in(host::TerminalHost::Clock::now() - terminal.epoch());
    ASSERT_GE(terminal.now(), due);
    ASSERT_LE(terminal.now(), clock + lead + 2048);
  }
  const double seconds =
      std::chrono::duration<double>(host::TerminalHost::Clock::now() - start).count();
  EXPECT_LE(sleeps, 50.0 * seconds + 2);
  terminal.finish();
}

// Machine time and the monotonic clock agree however long the program runs.
TEST_F(TerminalHostTest, MachineTimeMapsToTheClockForDays) {
  host::TerminalHost terminal(slave_, slave_);
  const Cycles ten_days = 10LL * 24 * 3600 * kCyclesPerSecond + kCyclesPerSecond / 2;
  const auto elapsed = terminal.time_of(ten_days) - terminal.epoch();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
            10LL * 24 * 3600 * 1000 + 500);
}

// The keys also tell the input observer (which readies the sound card).
TEST_F(TerminalHostTest, TypedKeysEndTheWaitAsKeyWords) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  int inputs = 0;
  terminal.set_input_observer([&] { ++inputs; });
  type("y\x1b[1;5D\x03");
  const Cycles due = terminal.now() + 10 * kCyclesPerSecond;
  terminal.wait_until(due);
  EXPECT_LT(terminal.now(), due);
  EXPECT_EQ(inputs, 1);
  ASSERT_EQ(m.type_ahead().size(), 3u);
  EXPECT_EQ(m.take_key(), 0x1579);
  EXPECT_EQ(m.take_key(), 0x7300);
  EXPECT_EQ(m.take_key(), 0x2E03) << "Ctrl-C is a key, not a signal";
}

// A lone Esc is a key once the wait for the rest of a sequence has run out.
TEST_F(TerminalHostTest, LoneEscArrivesAfterItsWait) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  type("\x1b");
  for (int i = 0; i < 100 && m.type_ahead().empty(); ++i) {
    terminal.wait_until(terminal.now() + kCyclesPerSecond / 50);
  }
  ASSERT_EQ(m.type_ahead().size(), 1u);
  EXPECT_EQ(m.take_key(), 0x011B);
}

TEST_F(TerminalHostTest, SigintIsCtrlBreak) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  bool broke = false;
  int inputs = 0;
  terminal.set_input_observer([&] { ++inputs; });
  m.set_vector(machine::kBreakInterrupt, [&] { broke = true; });
  std::raise(SIGINT);
  m.idle();
  EXPECT_TRUE(broke);
  EXPECT_EQ(inputs, 1);
}

TEST_F(TerminalHostTest, EndingSignalsStopTheHost) {
  for (const int signo : {SIGTERM, SIGHUP, SIGQUIT}) {
    Hosted hosted(slave_);
    auto& [terminal, m] = hosted;
    std::raise(signo);
    try {
      terminal.wait_until(terminal.now() + kCyclesPerSecond);
      ADD_FAILURE() << "no stop for signal " << signo;
    } catch (const machine::HostStop& stop) {
      EXPECT_EQ(stop.signal, signo);
    }
  }
}

// The screen is drawn at the first wait, and the end leaves the frame, the
// terminal's modes as they were and the cursor shown.
TEST_F(TerminalHostTest, FinishLeavesTheFrameAndTheModes) {
  {
    Hosted hosted(slave_);
    auto& [terminal, m] = hosted;
    termios raw{};
    ::tcgetattr(slave_, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    m.video().set_cursor_position(0, 31);
    m.video().write_char('Q', 0x06, 1);
    terminal.wait_until(terminal.now() + kCyclesPerSecond / 10);  // a sleep draws the frame
    EXPECT_NE(screen_output().find('Q'), std::string::npos);
    terminal.finish();
  }
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(std::memcmp(&before_, &after, sizeof after), 0);
  EXPECT_NE(screen_output().find("\x1b[?25h"), std::string::npos) << "cursor shown";
}

TEST_F(TerminalHostTest, ResizeToASmallWindowShowsTheNotice) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  terminal.wait_until(terminal.now());
  screen_output();
  winsize small{};
  small.ws_row = 20;
  small.ws_col = 60;
  ::ioctl(master_, TIOCSWINSZ, &small);  // the kernel sends SIGWINCH to the foreground group
  std::raise(SIGWINCH);                  // the test is not in the terminal's foreground group
  terminal.wait_until(terminal.now() + kCyclesPerSecond / 10);
  EXPECT_NE(screen_output().find("Please make this window at least 80 columns by 24 rows"),
            std::string::npos);
}

}  // namespace
