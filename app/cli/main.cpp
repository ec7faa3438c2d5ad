// The program's entry on a real terminal.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/history_command.h"
#include "app/cli/options.h"
#include "app/cli/results_writer.h"
#include "app/cli/sound_check.h"
#include "app/cli/sound_choice.h"
#include "app/cli/start_failure.h"
#include "app/program.h"
#include "host/audio/audio_output.h"
#include "host/audio/output_facts.h"
#include "host/results/results_file.h"
#include "host/terminal/input/input_modes.h"
#include "host/terminal/terminal_host.h"
#include "machine/machine.h"

namespace {

constexpr const char* kName = "quorvantelidaskope";
constexpr const char* kVersion = QVK_VERSION;

void report(const char* sentence) {
  std::fprintf(stderr, "%s: %s\n", kName, sentence);
}

// While the program holds the terminal, whatever a library writes on
// standard error goes nowhere: only the program draws on the screen. The
// program's own sentence is written after the terminal is back.
using StderrAway = app::QuietStderr::Away;

// Where standard error cannot be sent away (files are short), the sound
// libraries would say their own words before the program's sentence: the
// sentence alone is said, before they start.
bool quiet_possible(std::string& error) {
  if (app::QuietStderr::prepare()) return true;
  error = app::files_sentence("The sound system could not be started");
  return false;
}

// The outputs, with the sound libraries' own words kept off the screen.
int list_outputs(std::string& error) {
  if (!quiet_possible(error)) return 1;
  const StderrAway away;
  return app::list_outputs(stdout, error);
}

// How the run ended: an exit code, or a signal to end the process with.
struct Outcome {
  int exit_code = 0;
  int signal = 0;
};

// Takes the terminal, runs the program and puts the terminal back on every
// way out: a forced end (a signal) after the program's ending steps, and a
// failure after which one sentence goes to standard error.
Outcome run_on_terminal(host::TerminalHost& terminal, machine::Machine& machine,
                        lifecycle::ResultObserver observer, app::Procedure procedure) {
  Outcome outcome;
  std::optional<std::string> failure;  // the sentence of a run that failed
  {
    const StderrAway away;
    try {
      terminal.take_over();
      outcome.exit_code = app::run_program(machine, std::move(observer), procedure);
    } catch (const machine::HostStop& stop) {
      outcome = {0, stop.signal};
    } catch (const machine::HostFailure& f) {
      failure = f.sentence;
    } catch (const std::bad_alloc&) {
      failure = "there is not enough memory for the program.";
    } catch (const std::system_error& e) {
      failure = app::sentence_for(e);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "the program failed for an unknown reason.";
    }
    terminal.finish();
  }
  if (!failure) return outcome;
  report(failure->c_str());
  return {1, 0};
}

// Reports `error` when the code is a failure; returns the code.
int sentence_or(int code, const std::string& error) {
  if (code != 0 && !error.empty()) report(error.c_str());
  return code;
}

// The output chosen by name, refused with the list of outputs when the
// server has none of that name.
bool output_known(const app::Options& options) {
  if (!options.output) return true;
  // With too few files to keep the library's words away, the server is not
  // asked: the start says in its own sentence that files are short.
  if (!app::QuietStderr::prepare()) return true;
  std::string unknown;
  {
    const StderrAway away;
    unknown = app::unknown_output(*options.output);
  }
  if (!unknown.empty()) std::fprintf(stderr, "%s: %s", kName, unknown.c_str());
  return unknown.empty();
}

// The sound check on the chosen output, ear and level, without the screens.
int check_sound(const app::Options& options, std::string& error) {
  if (!quiet_possible(error)) return 1;
  if (!output_known(options)) return 2;
  return app::check_sound(app::audio_options(options), stdout, error);
}

// Returns -1 to go on with the test, or the exit code of what the options
// asked for instead.
int handle_options(const app::ParsedOptions& parsed) {
  std::string error;
  if (!parsed.error.empty()) {
    report(parsed.error.c_str());
    std::fputs(app::help_pointer(kName).c_str(), stderr);
    return 2;
  }
  switch (parsed.options.mode) {
    case app::Mode::Help:
      std::fputs(app::help_text(kName).c_str(), stdout);
      return 0;
    case app::Mode::Version:
      std::printf("%s %s\n", kName, kVersion);
      return 0;
    case app::Mode::History:
      return app::show_history(parsed.options.history_name, stdout, stderr, kName);
    case app::Mode::ListOutputs:
      return sentence_or(list_outputs(error), error);
    case app::Mode::CheckSound:
      return sentence_or(check_sound(parsed.options, error), error);
    case app::Mode::RunTest:
      break;
  }
  return -1;
}

// The record of the run's results, unless --no-record turned it off.
std::optional<app::ResultsWriter> results_writer_for(const app::Options& options,
                                                     const host::AudioOutput& audio) {
  if (!options.write_results) return std::nullopt;
  const host::AudioOutput::Report output = audio.report();
  app::ResultContext context{options.ear, options.level_dbfs, output.format.output,
                             output.format.rate};
  app::ResultsWriter writer(host::results::results_place(), std::move(context),
                            host::results::iso8601_now);
  writer.set_output_source([&audio] {
    const host::AudioOutput::Report now = audio.report();
    return app::PlayedOutput{audio.playing_on(), now.format.rate};
  });
  if (output.format.system == "pulse") {
    writer.set_volume_source(
        [&audio] { return host::audio::query_output(audio.playing_on()).volume_db; });
  }
  return writer;
}

// The procedure the options ask for; a careful run without --seed draws a
// fresh seed, which the record keeps.
app::Procedure procedure_for(const app::Options& options) {
  if (!options.careful) return {};
  if (options.seed) return {true, *options.seed};
  std::random_device device;
  return {true, (static_cast<std::uint64_t>(device()) << 32) | device()};
}

// Opens the sound output before the terminal is taken over, so that its
// failure is reported on a terminal still as the shell left it; a signal
// that ends the program ends the wait for the sound system too, and is left
// in `ending`, which the output's options refer to and so must outlive it.
std::unique_ptr<host::AudioOutput> open_sound(host::TerminalHost& terminal,
                                              const app::Options& options, int& ending) {
  host::AudioOptions sound = app::audio_options(options);
  sound.interrupt_fd = terminal.signal_fd();
  sound.interrupted = [&terminal, &ending] {
    return (ending = terminal.take_ending_signal()) != 0;
  };
  std::string error;
  std::unique_ptr<host::AudioOutput> audio;
  {
    const StderrAway away;  // the sound libraries' own words; the program says it once
    audio = host::AudioOutput::open(sound, terminal.epoch(), error);
  }
  if (!audio && ending != 0) throw machine::HostStop{ending};
  if (!audio) {
    if (app::memory_short()) throw std::bad_alloc();
    if (app::files_short()) throw host::HostError(app::files_sentence("no sound output opened"));
    throw host::HostError(error);
  }
  return audio;
}

// Runs the test with the sound output playing the speaker's timeline on the
// terminal's clock: fed each time the host is about to sleep and once at the
// end, ending the run if the output is lost; a key readies it for the sound
// that may follow. The result is recorded unless the options say not to,
// when the host idles with the result drawn, or at the end.
Outcome run_with_sound(host::TerminalHost& terminal, machine::Machine& machine,
                       host::AudioOutput& audio, const app::Options& options) {
  auto writer = results_writer_for(options, audio);
  terminal.set_idle_observer([&] {
    audio.follow(machine);
    audio.check();
    // A stream the server moved plays on another output, and the result of
    // the run it moved in says that it was not one output's.
    if (audio.take_output_change()) machine.set_speaker_output_changed(true);
    // The rate of the output as the stream plays on it now: a stream opened
    // again after a quiet spell finds the output anew, perhaps another one
    // at another rate, and no move tells of that.
    machine.set_speaker_output_rate(app::played_rate(audio.report()));
    if (writer) writer->write_pending();
  });
  terminal.set_input_observer([&] { audio.stay_ready(); });
  // The stream opens now and pauses once the opening screen has waited a
  // while: a sink with rewinds plays a new stream only once it has played
  // out what it rendered before (up to 2 s), and a paused one at once.
  audio.stay_ready();
  machine.set_speaker_output_rate(app::played_rate(audio.report()));
  terminal.set_break_observer([&] { audio.silence_now(); });
  const Outcome outcome =
      run_on_terminal(terminal, machine, writer ? writer->observer() : lifecycle::ResultObserver{},
                      procedure_for(options));
  audio.finish();
  if (writer) writer->write_pending();
  if (writer && !writer->failure().empty()) report(writer->failure().c_str());
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const app::ParsedOptions parsed =
      app::parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
  if (const int code = handle_options(parsed); code >= 0) return code;
  const app::Options& options = parsed.options;
  if (!output_known(options)) return 2;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    report("standard input and output must be a terminal.");
    return 1;
  }
  // Before anything else takes a file or memory: where even this fails,
  // the program says so before it touches the terminal.
  if (!app::QuietStderr::prepare()) {
    report(app::files_sentence("the program cannot start").c_str());
    return 1;
  }
  if (app::memory_short(1 << 20)) {
    report("there is not enough memory to start.");
    return 1;
  }
  Outcome outcome;
  // Every failure is reported once the objects of the try block are gone,
  // and with them whatever they took of the terminal.
  try {
    // First, before anything slow: a key typed from here on reaches the
    // program as it was typed, and one typed before still counts. Signals
    // wait until the host catches them, so none ends the process by its
    // default action while the modes are taken.
    host::TerminalHost::hold_signals();
    host::InputModes modes(STDIN_FILENO);
    host::TerminalHost terminal;
    terminal.adopt(modes);
    machine::Machine machine(terminal);
    terminal.attach(machine);
    int ending = 0;
    const std::unique_ptr<host::AudioOutput> audio = open_sound(terminal, options, ending);
    if (const std::string refusal = app::ear_refusal(options.ear, audio->report());
        !refusal.empty()) {
      report(refusal.c_str());
      return 2;
    }
    outcome = run_with_sound(terminal, machine, *audio, options);
    // The handlers stay to the very end: a signal from here on changes
    // nothing, and the end is the one the first signal or the program asked.
    host::TerminalHost::hold_signals();
  } catch (const machine::HostStop& stop) {
    outcome = {0, stop.signal};  // a signal ended the wait for the sound system
  } catch (const std::bad_alloc&) {
    report("there is not enough memory to start.");
    return 1;
  } catch (const std::system_error& e) {
    report(app::sentence_for(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    report(app::start_sentence(e).c_str());
    return 1;
  } catch (...) {
    report("the program could not start for an unknown reason.");
    return 1;
  }
  // Everything is closed and the terminal is back: end as the signal asked.
  if (outcome.signal != 0) host::TerminalHost::exit_as_signal(outcome.signal);
  return outcome.exit_code;
}
