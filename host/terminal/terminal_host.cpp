#include "host/terminal/terminal_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "host/terminal/signals/fault_restore.h"

namespace host {

namespace {

constexpr std::chrono::nanoseconds kNever = std::chrono::hours(24);

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string terminal_type() {
  const std::string term = environment("TERM");
  if (term.empty()) throw HostError("the terminal type is not known: TERM is not set.");
  return term;
}

TerminalCaps caps_for(const std::string& term) {
  auto caps = load_terminal_caps(term, settings_from_environment());
  if (!caps)
    throw HostError("the terminal type '" + term +
                    "' is unknown to terminfo or cannot place the cursor.");
  return *caps;
}

// SIGINT is Ctrl-Break; SIGTSTP, SIGCONT and SIGWINCH are a stop, the
// continuation and a resize; every other one ends the program as SIGTERM
// does. The faults are caught apart (fault_restore).
std::vector<int> caught_signals() {
  std::vector<int> signals = {SIGINT,  SIGTSTP, SIGCONT,   SIGWINCH, SIGTERM, SIGHUP,
                              SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,  SIGXCPU, SIGXFSZ,
                              SIGPIPE, SIGPOLL, SIGVTALRM, SIGPROF,  SIGPWR,  SIGSTKFLT};
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
  return signals;
}

std::string fault_reset(const TerminalCaps& caps) {
  return caps.reset_attributes + caps.cursor_style_reset + caps.show_cursor + caps.keypad_off +
         "\r\n";
}

}  // namespace

TerminalHost::TerminalHost(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      pacer_(Clock::now()),
      renderer_(caps_for(terminal_type())),
      decoder_(terminal_type()),
      signals_(caught_signals()),
      fault_reset_(fault_reset(renderer_.caps())) {
  fault_restore::install();
}

TerminalHost::~TerminalHost() {
  finish();
}

machine::Cycles TerminalHost::now() {
  return pacer_.now();
}

TerminalHost::Clock::time_point TerminalHost::time_of(machine::Cycles cycles) const {
  return pacer_.time_of(cycles);
}

void TerminalHost::adopt(InputModes& modes) {
  saved_ = modes.saved();
  saved_valid_ = true;
  decoder_.push(modes.take_early_input());
  if (decoder_.partial()) partial_due_ = Clock::now() + decoder_.partial_wait();
  queue(decoder_.take_keys());
}

void TerminalHost::take_over() {
  if (taken_) return;
  if (!saved_valid_) {
    if (::tcgetattr(in_fd_, &saved_) != 0) throw HostError("the terminal's modes cannot be read.");
    saved_valid_ = true;
  }
  make_raw();
  taken_ = true;
  fault_restore::arm(in_fd_, saved_, out_fd_, fault_reset_);
  update_size();
  write_all(renderer_.take_over());
}

void TerminalHost::make_raw() {
  const termios raw = raw_input_modes(saved_);
  ::tcsetattr(in_fd_, TCSADRAIN, &raw);
}

void TerminalHost::release() {
  if (!taken_) return;
  fault_restore::disarm();
  if (machine_ != nullptr) write_all(renderer_.release(machine_->video()));
  ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
  taken_ = false;
}

// The observer's last call may find the sound gone; the terminal is put
// back all the same, and the caller reports the failure it already has.
// The signals stay caught: one that comes while the sound finishes must
// not end the process by its default action.
void TerminalHost::finish() {
  if (finished_) return;
  finished_ = true;
  try {
    if (idle_observer_) idle_observer_();
  } catch (const machine::HostFailure&) {  // the run has ended already
  } catch (const std::exception&) {
  }
  release();
}

void TerminalHost::hold_signals() {
  SignalPipe::hold_all();
}

int TerminalHost::take_ending_signal() {
  for (const int signo : signals_.take()) {
    if (signo != SIGTSTP && signo != SIGCONT && signo != SIGWINCH) return signo;
  }
  return 0;
}

void TerminalHost::exit_as_signal(int signo) {
  SignalPipe::set_default(signo);
  ::raise(signo);
  std::_Exit(128 + signo);  // a signal whose default action is not to end
}

void TerminalHost::update_size() {
  winsize size{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 25;
  }
  renderer_.resize(size.ws_col, size.ws_row);
}

void TerminalHost::draw() {
  if (machine_ == nullptr || !taken_) return;
  const machine::Video& video = machine_->video();
  const Clock::time_point now = Clock::now();
  const auto blink = renderer_.next_blink_due();
  if (!renderer_.stale() && video.generation() == drawn_generation_ && !(blink && *blink <= now))
    return;
  drawn_generation_ = video.generation();
  write_all(renderer_.frame(video, now));
}

void TerminalHost::write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; its hang-up ends the program
    done += static_cast<std::size_t>(n);
  }
}

// An event within the pacer's reach returns at once: the machine takes one
// event per wait, so it works through the events that fall due up to the
// clock plus the pacer's lead without sleeping for each of them.
void TerminalHost::wait_until(machine::Cycles due) {
  if (hand_keys()) {
    if (input_observer_) input_observer_();
    return;
  }
  if (pacer_.grant(due)) return;
  sleep_until(pacer_.wake_for(due));
  pacer_.woke();
  pacer_.grant(due);
}

void TerminalHost::sleep_until(Clock::time_point deadline) {
  for (;;) {
    draw();
    if (idle_observer_) idle_observer_();
    Clock::time_point wake = decoder_.partial() ? std::min(deadline, partial_due_) : deadline;
    if (const auto blink = renderer_.next_blink_due()) wake = std::min(wake, *blink);
    const auto left = std::clamp<std::chrono::nanoseconds>(wake - Clock::now(), {}, kNever);
    const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                           static_cast<long>(left.count() % 1000000000)};
    pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {in_fd_, POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
    bool handed = false;
    if (ready > 0 && fds[0].revents != 0) handed = handle_signals();
    if (ready > 0 && fds[1].revents != 0) handed = read_input() || handed;
    const Clock::time_point now = Clock::now();
    if (decoder_.partial() && now >= partial_due_) {
      queue(decoder_.take_partial());
      handed = hand_keys() || handed;
    }
    if (handed && input_observer_) input_observer_();
    if (handed || now >= deadline) return;
  }
}

bool TerminalHost::read_input() {
  char bytes[4096];
  const ssize_t n = ::read(in_fd_, bytes, sizeof bytes);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    throw machine::HostStop{SIGHUP};  // readable yet nothing to read: the terminal hung up
  }
  if (n < 0) return false;
  decoder_.push(bytes, static_cast<std::size_t>(n));
  if (decoder_.partial()) partial_due_ = Clock::now() + decoder_.partial_wait();
  queue(decoder_.take_keys());
  return hand_keys();
}

// Keys beyond the queue's bound are dropped, and the terminal's bell says so.
void TerminalHost::queue(const std::vector<std::uint16_t>& words) {
  if (keys_.add(words) > 0 && taken_) write_all("\a");
}

// While the terminal is too small only the notice shows: the keys wait for
// the screen to show again, as the listener cannot see what they answer.
bool TerminalHost::hand_keys() {
  if (machine_ == nullptr || keys_.empty()) return false;
  if (renderer_.too_small(machine_->video())) return false;
  return keys_.hand_to(*machine_);
}

bool TerminalHost::handle_signals() {
  bool handed = false;
  for (const int signo : signals_.take()) {
    switch (signo) {
      case SIGINT:
        if (break_observer_) break_observer_();
        if (machine_ != nullptr) machine_->ctrl_break();
        handed = true;
        break;
      case SIGTSTP:
        stop();
        break;
      case SIGCONT:
        if (taken_) make_raw();
        take_over();
        renderer_.invalidate();
        break;
      case SIGWINCH:
        update_size();
        handed = hand_keys() || handed;  // the keys held while it was too small
        break;
      default:  // SIGTERM and the others that end the process
        throw machine::HostStop{signo};
    }
  }
  return handed;
}

// Gives the terminal back to the shell and stops; when continued, takes it
// again and draws the whole screen.
void TerminalHost::stop() {
  release();
  SignalPipe::set_default(SIGTSTP);
  ::raise(SIGTSTP);
  signals_.catch_again(SIGTSTP);
  take_over();
}

}  // namespace host
