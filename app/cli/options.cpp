/*
 * Turns the words of the command line into Options or one sentence of error, and builds the help
 * from the same table of options. The parser looks each word up in the table, settles its value by
 * the form of the usage string, and calls the entry's function, which changes a shared Reading.
 * That Reading carries the option in hand, the one that chose the mode and whether a name may
 * still follow, so words must be taken in order. Rules that span several options wait until the
 * last word is read.
 */
#include "app/cli/options.h"

#include <array>
#include <charconv>
#include <limits>

namespace app {

namespace {

// What the command line has said so far, and the first thing wrong with it.
struct Reading {
  Options result;
  std::string error;
  std::string option;       // the option being taken, as it was typed
  std::string mode_option;  // the option that chose the mode, if one did
  // Help and version are noted apart from the mode, so they do not clash with an option that chose
  // one; the parser applies them at the end.
  bool help = false;
  bool version = false;
  bool name_pending = false;  // "--history" may take the next word as its name
  bool after_dashes = false;
};

using OptionValue = std::optional<std::string_view>;

// One option: its spellings and value as --help shows them ("-h, --help",
// "--level DB", "--history [NAME]": a value in brackets may be left out),
// what it does with its value, and its description in --help, one line
// after another (none: not shown there).
struct OptionSpec {
  // Not only for display: the spellings accepted and the kind of value are read from this text, so
  // a change of wording here changes the parsing.
  std::string_view usage;
  void (*apply)(Reading&, OptionValue);
  std::string help;
};

enum class Takes { Nothing, Value, OptionalName };

// The words of an option's usage: its spellings, then its value's name.
std::vector<std::string_view> usage_words(std::string_view usage) {
  std::vector<std::string_view> words;
  for (std::size_t from = 0; from < usage.size();) {
    // Without a further space the word runs to the end, and `from` then passes the size and ends
    // the loop. "-h, --help" gives "-h" and "--help".
    const std::size_t end = std::min(usage.find(' ', from), usage.size());
    std::string_view word = usage.substr(from, end - from);
    if (word.ends_with(',')) word.remove_suffix(1);
    words.push_back(word);
    from = end + 1;
  }
  return words;
}

// The value's name is compared too, but the parser only looks up words that start with '-', so
// "DB" cannot be taken for an option.
bool spelled(const OptionSpec& spec, std::string_view name) {
  for (std::string_view word : usage_words(spec.usage)) {
    if (word == name) return true;
  }
  return false;
}

// The last word of the usage decides: "--history [NAME]" may have a value, "--level DB" must, and
// "-h, --help" ends in a spelling and so has none. An empty usage would have no last word to read.
Takes takes(const OptionSpec& spec) {
  const std::string_view last = usage_words(spec.usage).back();
  if (last.starts_with("[")) return Takes::OptionalName;
  return last.starts_with("-") ? Takes::Nothing : Takes::Value;
}

constexpr std::string_view kEndOfOptions = "--";

// Named apart from std::quoted, which a std::string argument would find by
// argument-dependent lookup wherever <iomanip> comes in (GCC 14's headers).
std::string in_quotes(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// The options that choose what the program does exclude one another.
void choose_mode(Reading& r, Mode m) {
  // The same option given twice is accepted; a different second one is an error. This relies on
  // `option` being set before the table's function is called.
  if (r.mode_option.empty() || r.mode_option == r.option) {
    r.result.mode = m;
    r.mode_option = r.option;
    return;
  }
  r.error = "options " + in_quotes(r.mode_option) + " and " + in_quotes(r.option) +
            " cannot be used together.";
}

// "-40 to -6", from the level's limits.
std::string level_range() {
  return level_text(kLowestLevel) + " to " + level_text(kHighestLevel);
}

// Read in both directions: from word to ear when parsing, from ear to word in ear_name.
constexpr std::array<std::pair<Ear, const char*>, 3> kEarNames{{
    {Ear::Left, "left"},
    {Ear::Right, "right"},
    {Ear::Both, "both"},
}};

void take_ear(Reading& r, OptionValue value) {
  for (const auto& [ear, name] : kEarNames) {
    // An absent value equals no name, so it falls through to the message that one is needed.
    if (value == std::string_view(name)) {
      r.result.ear = ear;
      return;
    }
  }
  r.error = value ? "option '--ear' takes left, right or both, not " + in_quotes(*value) + "."
                  : "option '--ear' needs a value: left, right or both.";
}

void take_level(Reading& r, OptionValue value) {
  double db = 0;
  const char* end = value ? value->data() + value->size() : nullptr;
  // The number must use up the whole word, so "-20dB" is refused. The error code need not be
  // looked at: a number out of double's range leaves `db` at 0, which is above the highest level
  // and fails the check below, as does "nan".
  const bool number =
      value && !value->empty() && std::from_chars(value->data(), end, db).ptr == end;
  if (number && db >= kLowestLevel && db <= kHighestLevel) {
    r.result.level_dbfs = db;
    return;
  }
  const std::string what = "a level in dBFS from " + level_range();
  r.error = value ? "option '--level' takes " + what + ", not " + in_quotes(*value) + "."
                  : "option '--level' needs " + what + ".";
}

void take_seed(Reading& r, OptionValue value) {
  std::uint64_t n = 0;
  const char* end = value ? value->data() + value->size() : nullptr;
  const auto read = value ? std::from_chars(value->data(), end, n) : std::from_chars_result{};
  // The error code matters here, since 18446744073709551616 is read to its end and yet overflows.
  // A minus sign is no part of an unsigned number, so "-1" stops at its first character.
  if (value && !value->empty() && read.ptr == end && read.ec == std::errc{}) {
    r.result.seed = n;
    return;
  }
  const std::string largest = std::to_string(std::numeric_limits<std::uint64_t>::max());
  r.error = value ? "option '--seed' takes a whole number from 0 to " + largest + ", not " +
                        in_quotes(*value) + "."
                  : "option '--seed' needs a whole number (the seed of a careful run).";
}

void take_output(Reading& r, OptionValue value) {
  // "--output=" gives an empty value, refused like a missing one.
  if (!value || value->empty()) {
    r.error = "option '--output' needs the name of a sound output (see --list-outputs).";
    return;
  }
  r.result.output = std::string(*value);
}

void take_history(Reading& r, OptionValue value) {
  choose_mode(r, Mode::History);
  // A repeated option starts afresh: "--history Ann --history" shows everyone's records.
  r.result.history_name.reset();
  if (value) r.result.history_name = std::string(*value);
  // Without '=' the name is not fetched here; the next word, if it is a plain one, is taken as the
  // name by positional().
  r.name_pending = !value;
}

// The options in the order --help shows them.
const std::array<OptionSpec, 12>& option_table() {
  // Built on first use and kept, so pointers to its entries stay valid; the level's limits and
  // default are put into the help as it is built.
  static const std::array<OptionSpec, 12> table{{
      {"--ear left|right|both", take_ear,
       "play the tones for one ear only, silence on the other\n"
       "channel (default both); left and right are refused\n"
       "on an output with one channel"},
      {"--level DB", take_level,
       "the tones' peak level in dBFS, " + level_range() + " (default " +
           level_text(Options{}.level_dbfs) + ")"},
      {"--list-outputs", [](Reading& r, OptionValue) { choose_mode(r, Mode::ListOutputs); },
       "list the sound outputs with their rate and channels,\n"
       "the default marked with *, and end"},
      {"--output NAME", take_output, "play on the sound output NAME (default: the default)"},
      {"--check-sound", [](Reading& r, OptionValue) { choose_mode(r, Mode::CheckSound); },
       "play every pitch of the test on the output for 0.3 s,\n"
       "record what the sound server plays (the output's\n"
       "monitor), print which pitches it sounds, and end; it\n"
       "measures what the computer sends, not what the\n"
       "headphones make of it"},
      {"--careful", [](Reading& r, OptionValue) { r.result.careful = true; },
       "the careful procedure, which can tell hearing from\n"
       "guessing and takes about twice as long: a silent gap\n"
       "of 1 to 3 s before every tone, silent intervals\n"
       "with no tone at random points, fine steps that\n"
       "each sound a pitch of their own, and the limit\n"
       "confirmed by playing its two pitches again; a key\n"
       "in a silent interval is counted and said"},
      {"--seed N", take_seed,
       "with --careful: draw its random choices from seed N\n"
       "(the results file records each careful run's seed,\n"
       "so that a run can be replayed)"},
      {"--no-record", [](Reading& r, OptionValue) { r.result.write_results = false; },
       "do not add the results to the results file"},
      {"--history [NAME]", take_history, "show the recorded results, all or NAME's, and end"},
      {"-h, --help", [](Reading& r, OptionValue) { r.help = true; }, "show this help and end"},
      {"--version", [](Reading& r, OptionValue) { r.version = true; }, "show the version and end"},
      {kEndOfOptions, [](Reading& r, OptionValue) { r.after_dashes = true; }, ""},
  }};
  return table;
}

// Spellings must match in full; a shortened option is unknown.
const OptionSpec* find_option(std::string_view name) {
  for (const OptionSpec& spec : option_table()) {
    if (spelled(spec, name)) return &spec;
  }
  return nullptr;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string_view>& args) : args_(args) {}

  ParsedOptions run() {
    while (r_.error.empty() && next_ < args_.size()) take(args_[next_++]);
    // Checked after the last word, so "--seed 5 --careful" is as good as the other order.
    if (r_.error.empty() && r_.result.seed && !r_.result.careful) {
      r_.error = "option '--seed' is for a careful run: give '--careful' too.";
    }
    // Help wins over version, and both over any other mode; an error found earlier wins over all
    // of them.
    if (r_.error.empty() && r_.help) r_.result.mode = Mode::Help;
    if (r_.error.empty() && r_.version && !r_.help) r_.result.mode = Mode::Version;
    return {r_.result, r_.error};
  }

 private:
  void take(std::string_view word) {
    // A lone "-" counts as a plain word, as does everything after "--".
    if (r_.after_dashes || !word.starts_with("-") || word == "-") {
      positional(word);
      return;
    }
    // Only long options are split at '='; "-h=x" is looked up whole and is unknown.
    const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string_view::npos;
    const std::string_view name = word.substr(0, equals);
    const OptionSpec* spec = find_option(name);
    if (!spec) {
      r_.error = "unknown option " + in_quotes(name) + ".";
      return;
    }
    OptionValue value;
    if (equals != std::string_view::npos) value = word.substr(equals + 1);
    // "--" keeps the wait for a name alive, so "--history -- -x" shows the records of "-x".
    // Another option ends it: in "--history --careful Ann" the last word is unexpected.
    if (name != kEndOfOptions) r_.name_pending = false;
    r_.option = std::string(name);
    option(*spec, value);
  }

  void positional(std::string_view word) {
    // The history's name is the sole use of a plain word, and taking it ends the wait, so a second
    // one is an error.
    if (r_.name_pending) {
      r_.result.history_name = std::string(word);
      r_.name_pending = false;
      return;
    }
    r_.error = "unexpected argument " + in_quotes(word) + ".";
  }

  void option(const OptionSpec& spec, OptionValue value) {
    if (takes(spec) == Takes::Nothing && value) {
      r_.error = "option " + in_quotes(r_.option) + " takes no value.";
      return;
    }
    // An optional name is not fetched here, so its function can tell "--history" from
    // "--history=NAME".
    if (takes(spec) == Takes::Value && !value) value = next_value();
    spec.apply(r_, value);
  }

  // The word after an option that needs a value, unless it is another option.
  OptionValue next_value() {
    if (next_ >= args_.size()) return std::nullopt;
    const std::string_view word = args_[next_];
    // A single dash is let through, or "--level -20" would lose its value. A value that starts
    // with two dashes has to be joined with '='.
    if (word.starts_with("--")) return std::nullopt;
    ++next_;
    return word;
  }

  // Refers to the caller's list, which must outlive the parser.
  const std::vector<std::string_view>& args_;
  // The next word not yet read; next_value() moves it too, so that a value is not taken again as a
  // word of its own.
  std::size_t next_ = 0;
  Reading r_;
};

// An option's lines in --help: its usage, then its description from the
// descriptions' column, its later lines indented to that column.
std::string help_entry(const OptionSpec& spec) {
  constexpr std::size_t kColumn = 25;
  std::string lead = "  " + std::string(spec.usage);
  // At least two spaces part usage and description: "  --seed N" is padded from 10 characters to
  // 25, while a usage too long for the column pushes its first line to the right.
  lead.resize(std::max(lead.size() + 2, kColumn), ' ');
  std::string out;
  std::size_t from = 0;
  // An entry without a description adds no line at all, which keeps "--" out of the list.
  while (from < spec.help.size()) {
    const std::size_t end = std::min(spec.help.find('\n', from), spec.help.size());
    out +=
        (from == 0 ? lead : std::string(kColumn, ' ')) + spec.help.substr(from, end - from) + "\n";
    from = end + 1;
  }
  return out;
}

std::string option_help() {
  std::string out;
  for (const OptionSpec& spec : option_table()) out += help_entry(spec);
  return out;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string_view>& args) {
  return Parser(args).run();
}

std::string help_text(std::string_view program) {
  const std::string name(program);
  // The raw strings keep their line breaks as typed; each option entry ends its own line, so the
  // break that opens the next string makes the blank line before the keys.
  return "Usage: " + name + " [OPTION]...\n" +
         R"(A hearing test: tones of rising pitch, acknowledged with keys.
Run it in a terminal of at least 80 columns by 24 rows.

Options:
)" + option_help() +
         R"(
Keys:
  Opening screen    Enter starts the test; any other key ends the program.
  First name        type it and press Enter; the usual line-editing keys work.
  Coarse stage      Enter for each tone you hear; any other key, or none within
                    about 4.5 s of the tone's start, means not heard.
  Fine stage        Enter or Y for each tone you hear.
  After the result  Y runs the test again; any other key ends the program.
  Ctrl-C is a key like any other (during the name it ends the program);
  Ctrl-Break (SIGINT) silences a tone at once and counts as not heard.

Results:
  Each result is added as a line to
  $XDG_DATA_HOME/)" +
         name + R"(/results.csv
  (XDG_DATA_HOME is ~/.local/share when it is not set).

Exit status:
  0      the program ended normally
  1      a failure of the host, such as no terminal or no sound output
  2      a bad option or value
  128+N  ended by signal N

After kill -KILL, which no program can catch, type 'reset' to mend the
terminal. The manual page tells more: man quorvantelidaskope.
)";
}

// Unlike the error sentences, this brings its own line end, so it is to be printed as it is.
std::string help_pointer(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for the options.\n";
}

const char* ear_name(Ear ear) {
  for (const auto& [e, name] : kEarNames) {
    if (e == ear) return name;
  }
  // Reached only by a value that is not in the table.
  return "both";
}

}  // namespace app
