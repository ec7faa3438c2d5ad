/*
 * Keeps everything a fault needs to put the terminal back in static storage, since a signal
 * handler may neither allocate nor lock. The handler is hooked once by install; arm then fills the
 * storage and disarm switches it off. On a fault, on_fault uses the storage only while g_armed is
 * set, then raises the signal again.
 */
#include "host/terminal/signals/fault_restore.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace host::fault_restore {

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::size_t kMaxReset = 1024;

std::atomic<bool> g_armed{false};
int g_in_fd = -1;
int g_out_fd = -1;
termios g_saved{};
char g_reset[kMaxReset];
std::size_t g_reset_size = 0;
alignas(16) char g_stack[64 * 1024];

// The handler was reset to the default action on entry (SA_RESETHAND) and
// the signal is not blocked in it (SA_NODEFER): raising it again ends the
// process by it.
extern "C" void on_fault(int signo) {
  // The exchange lets one fault through: a different fault during the restoring finds false here
  // and goes straight to raise.
  if (g_armed.exchange(false)) {
    std::size_t done = 0;
    while (done < g_reset_size) {
      const ssize_t n = ::write(g_out_fd, g_reset + done, g_reset_size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::tcsetattr(g_in_fd, TCSANOW, &g_saved);
  }
  ::raise(signo);
}

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  stack_t stack{};
  stack.ss_sp = g_stack;
  stack.ss_size = sizeof g_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_handler = on_fault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  for (const int signo : kFaults) ::sigaction(signo, &action, nullptr);
}

void arm(int in_fd, const termios& saved, int out_fd, const std::string& reset) {
  // Cleared first and set last, so that a fault during the copying does not send a half-filled
  // g_reset.
  g_armed = false;
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_saved = saved;
  g_reset_size = std::min(reset.size(), kMaxReset);
  std::memcpy(g_reset, reset.data(), g_reset_size);
  g_armed = true;
}

void disarm() {
  g_armed = false;
}

}  // namespace host::fault_restore
