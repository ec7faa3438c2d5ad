// The terminal host on a pseudo-terminal of the test's own, in real time:
// keys, signals, the terminal's modes and what reaches the screen. The
// waits are short, and nothing is asserted of how long they take beyond
// their order.

#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

  void resize(int columns, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);  // the kernel signals the foreground group,
    std::raise(SIGWINCH);                 // which the test is not in
  }

  bool modes_as_before() {
    termios now{};
    ::tcgetattr(slave_, &now);
    return std::memcmp(&before_, &now, sizeof now) == 0;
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
// more than a wake's lateness, and the host sleeps at most once a wake
// interval.
TEST_F(TerminalHostTest, ToneEventsWakeTheHostAtMostOnceAWakeInterval) {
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
  const double interval = std::chrono::duration<double>(host::Pacer::kWakeInterval).count();
  EXPECT_LE(sleeps, seconds / interval + 2);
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
  // A clock tick that fell due before the wait (a busy machine) ends the
  // first idle before the signal is read; the next one reads it.
  for (int i = 0; i < 10 && !broke; ++i) m.idle();
  EXPECT_TRUE(broke);
  EXPECT_EQ(inputs, 1);
}

// Every signal whose default action ends the process ends it as SIGTERM
// does: through the program's ending steps, the terminal put back.
TEST_F(TerminalHostTest, EndingSignalsStopTheHost) {
  for (const int signo : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                          SIGVTALRM, SIGPROF, SIGPIPE, SIGPOLL, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    screen_output();  // room on the terminal for this round's screen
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

// The machine takes keys as the program does, for at most a few seconds.
std::vector<std::uint16_t> take_keys(machine::Machine& m, std::size_t count) {
  std::vector<std::uint16_t> words;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (words.size() < count && std::chrono::steady_clock::now() < end) {
    if (m.key_waiting()) words.push_back(m.take_key());
  }
  return words;
}

// A burst keeps every key, in order, however many more than the machine's
// 15 it brings: the host hands them on as the program takes them.
TEST_F(TerminalHostTest, BurstOfKeysKeepsEveryKeyInOrder) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  std::string burst;
  std::vector<std::uint16_t> expected;
  for (int i = 0; i < 300; ++i) {
    burst += static_cast<char>('a' + i % 26);
    host::KeyDecoder decoder("xterm-256color");
    decoder.push(burst.substr(burst.size() - 1));
    expected.push_back(decoder.take_keys().at(0));
  }
  burst += "\r";
  expected.push_back(0x1C0D);
  type(burst);
  terminal.wait_until(terminal.now() + kCyclesPerSecond);
  EXPECT_EQ(m.type_ahead().size(), machine::TypeAheadBuffer::kCapacity);
  EXPECT_EQ(take_keys(m, expected.size()), expected);
}

// Keys beyond the host's bound are dropped, and the terminal's bell rings.
TEST_F(TerminalHostTest, KeysBeyondTheBoundAreDroppedWithTheBell) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  terminal.wait_until(terminal.now());
  screen_output();
  const std::size_t total = host::KeyQueue::kCapacity + machine::TypeAheadBuffer::kCapacity + 100;
  const std::string chunk(1000, 'k');
  std::string shown;
  for (std::size_t sent = 0; sent < total;) {
    const ssize_t n = ::write(master_, chunk.data(), std::min(chunk.size(), total - sent));
    if (n > 0) sent += static_cast<std::size_t>(n);
    terminal.wait_until(terminal.now() + kCyclesPerSecond / 1000);
    shown += screen_output();
  }
  for (int i = 0; i < 50 && shown.find('\a') == std::string::npos; ++i) {
    terminal.wait_until(terminal.now() + kCyclesPerSecond / 100);
    shown += screen_output();
  }
  EXPECT_NE(shown.find('\a'), std::string::npos);
  const std::size_t kept = host::KeyQueue::kCapacity + machine::TypeAheadBuffer::kCapacity;
  EXPECT_EQ(take_keys(m, kept).size(), kept);
  terminal.wait_until(terminal.now() + kCyclesPerSecond / 10);
  EXPECT_FALSE(m.key_waiting()) << "the keys beyond the bound are gone";
}

// While the terminal is too small only the notice shows, and the keys wait
// in the host until the screen shows again.
TEST_F(TerminalHostTest, KeysWaitWhileTheTerminalIsTooSmall) {
  for (const auto& [columns, rows] : {std::pair{79, 24}, {80, 23}, {40, 10}, {1, 1}}) {
    screen_output();  // room on the terminal for this round's screens
    Hosted hosted(slave_);
    auto& [terminal, m] = hosted;
    resize(columns, rows);
    type("\r");
    for (int i = 0; i < 5; ++i) terminal.wait_until(terminal.now() + kCyclesPerSecond / 50);
    EXPECT_TRUE(m.type_ahead().empty()) << columns << "x" << rows;
    resize(80, 24);
    terminal.wait_until(terminal.now() + kCyclesPerSecond);
    ASSERT_EQ(m.type_ahead().size(), 1u) << columns << "x" << rows;
    EXPECT_EQ(m.take_key(), 0x1C0D);
    resize(80, 25);
  }
}

// An Enter typed while the program starts, before its modes are taken, was
// turned into byte 10 by the line discipline where ICRNL is set: it still
// counts as Enter. Without ICRNL a byte 10 is the Ctrl-Enter it was typed as.
TEST_F(TerminalHostTest, KeysTypedBeforeTheModesAreTakenCount) {
  struct Case {
    bool icrnl;
    const char* early;
    std::uint16_t key;
  };
  for (const Case c : {Case{true, "\r", 0x1C0D}, Case{false, "\n", 0x240A}}) {
    termios cooked = before_;
    if (c.icrnl) {
      cooked.c_iflag |= ICRNL;
    } else {
      cooked.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    }
    ::tcsetattr(slave_, TCSANOW, &cooked);
    type(std::string("y") + c.early);
    {
      host::InputModes modes(slave_);
      type("\r");  // after the modes are taken: as typed
      Hosted hosted(slave_);
      hosted.terminal.adopt(modes);
      EXPECT_EQ(take_keys(hosted.m, 3), (std::vector<std::uint16_t>{0x1579, c.key, 0x1C0D}))
          << "ICRNL " << c.icrnl;
    }
    termios after{};
    ::tcgetattr(slave_, &after);
    EXPECT_EQ(std::memcmp(&cooked, &after, sizeof after), 0) << "modes put back";
    ::tcsetattr(slave_, TCSANOW, &before_);
  }
}

// After the end the signals stay caught until the process ends: a burst of
// SIGINTs while the sound finishes cannot end the process.
TEST_F(TerminalHostTest, SignalsStayCaughtAfterFinish) {
  Hosted hosted(slave_);
  auto& [terminal, m] = hosted;
  terminal.finish();
  for (int i = 0; i < 5; ++i) std::raise(SIGINT);
  std::raise(SIGTERM);
  SUCCEED() << "still running";
}

// A fault while the terminal is taken puts its modes back, shows the cursor
// and resets the colours, and the process dies by the fault's signal.
TEST_F(TerminalHostTest, FaultsRestoreTheTerminalAndDieByTheirSignal) {
  for (const int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    screen_output();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Hosted hosted(slave_);
      hosted.terminal.wait_until(hosted.terminal.now());
      ::kill(::getpid(), signo);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << signo << ": " << status;
    EXPECT_TRUE(modes_as_before()) << signo;
    const std::string out = screen_output();
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos) << signo;
    EXPECT_GT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?25l")) << signo;
  }
}

}  // namespace
