// The program's entry on a real terminal.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/main/help.h"
#include "app/program.h"
#include "host/audio/audio_output.h"
#include "host/terminal/terminal_host.h"
#include "machine/machine.h"

namespace {

constexpr const char* kName = "quorvantelidaskope";
constexpr const char* kVersion = QVK_VERSION;

// Returns -1 to go on, or the exit code for the arguments alone. The first
// argument that is not understood is named, with a pointer to --help.
int handle_arguments(int argc, char** argv) {
  if (argc == 1) return -1;
  const std::string first = argv[1];
  if (argc == 2 && first == "--help") {
    std::fputs(app::kHelpText, stdout);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::printf("%s %s\n", kName, kVersion);
    return 0;
  }
  const bool known = first == "--help" || first == "--version";
  const std::string bad = known ? argv[2] : first;
  const char* what = bad.size() > 1 && bad[0] == '-' ? "unknown option" : "unexpected argument";
  std::fprintf(stderr, "%s: %s '%s'; see '%s --help'.\n", kName, what, bad.c_str(), kName);
  return 2;
}

void report(const char* sentence) {
  std::fprintf(stderr, "%s: %s\n", kName, sentence);
}

// While the program holds the terminal, whatever a library writes on
// standard error goes nowhere: only the program draws on the screen. The
// program's own sentence is written after the terminal is back.
class StderrAway {
 public:
  StderrAway() : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~StderrAway() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrAway(const StderrAway&) = delete;
  StderrAway& operator=(const StderrAway&) = delete;

 private:
  int saved_;
};

// How the run ended: an exit code, or a signal to end the process with.
struct Outcome {
  int exit_code = 0;
  int signal = 0;
};

// Takes the terminal, runs the program and puts the terminal back on every
// way out: a forced end (a signal) after the program's ending steps, and a
// failure after which one sentence goes to standard error.
Outcome run_on_terminal(host::TerminalHost& terminal, machine::Machine& machine) {
  Outcome outcome{1, 0};
  std::string failure;
  {
    const StderrAway away;
    try {
      terminal.take_over();
      outcome.exit_code = app::run_program(machine);
    } catch (const machine::HostStop& stop) {
      outcome = {0, stop.signal};
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "the program failed for an unknown reason.";
    }
    terminal.finish();
  }
  if (!failure.empty()) report(failure.c_str());
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = handle_arguments(argc, argv); code >= 0) return code;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    report("standard input and output must be a terminal.");
    return 1;
  }
  Outcome outcome;
  try {
    host::TerminalHost terminal;
    machine::Machine machine(terminal);
    terminal.attach(machine);
    // The sound output opens before the terminal is taken over, so that its
    // failure is reported on a terminal still as the shell left it; a signal
    // that ends the program ends the wait for the sound system too. It
    // plays the speaker's timeline on the terminal's clock, fed each time
    // the host is about to sleep and once at the end, and ends the run if
    // the output is lost; a key readies it for the sound that may follow.
    int ending = 0;
    host::AudioOptions options;
    options.interrupt_fd = terminal.signal_fd();
    options.interrupted = [&] { return (ending = terminal.take_ending_signal()) != 0; };
    std::string error;
    const auto audio = host::AudioOutput::open(options, terminal.epoch(), error);
    if (!audio && ending != 0) host::TerminalHost::exit_as_signal(ending);
    if (!audio) {
      report(error.c_str());
      return 1;
    }
    terminal.set_idle_observer([&] {
      audio->follow(machine);
      audio->check();
    });
    terminal.set_input_observer([&] { audio->stay_ready(); });
    outcome = run_on_terminal(terminal, machine);
    audio->finish();
  } catch (const host::HostError& e) {
    report(e.what());
    return 1;
  }
  // Everything is closed and the terminal is back: end as the signal asked.
  if (outcome.signal != 0) host::TerminalHost::exit_as_signal(outcome.signal);
  return outcome.exit_code;
}
