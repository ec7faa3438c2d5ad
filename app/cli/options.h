#pragma once
// The program's command line: every option, checked before anything is
// opened, and the help text, both made from one table of the options.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio/ear.h"
#include "host/results/results_file.h"
#include "host/tone/tone_renderer.h"

namespace app {

using host::Ear;
using host::results::level_text;

// What the program does after reading its command line.
enum class Mode { RunTest, Help, Version, ListOutputs, CheckSound, History };

struct Options {
  Mode mode = Mode::RunTest;
  Ear ear = Ear::Both;                          // the channel the tones play on
  double level_dbfs = host::kDefaultLevelDbfs;  // the tones' peak level
  std::optional<std::string> output;            // a sound output by name; none: the default
  bool write_results = true;                    // append each result to the results file
  std::optional<std::string> history_name;      // with History: one name's records
  bool careful = false;                         // the careful procedure
  std::optional<std::uint64_t> seed;            // its random choices; none: a fresh seed
};

inline constexpr double kLowestLevel = -40;
inline constexpr double kHighestLevel = -6;

// The options, or the sentence that says what is wrong with them (exit 2).
struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is good
};

// Parses the arguments after the program's name. Options may come in any
// order, the last of a repeated one counts, and a value may follow its
// option as the next word or after '='. "--history" takes the next word as
// a name unless it starts with '-'; "--" lets a name that does start with
// '-' follow.
ParsedOptions parse_options(const std::vector<std::string_view>& args);

// The text of --help: the options, the listener's keys, the results file and
// the exit codes.
std::string help_text(std::string_view program);
// The line that follows an error, pointing to --help.
std::string help_pointer(std::string_view program);

// "left", "right" or "both".
const char* ear_name(Ear ear);

}  // namespace app
