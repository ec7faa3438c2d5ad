/*
 * Turns the command line's words into an Options value or one error sentence, and holds the texts
 * that go with the options. The parser walks the words once from left to right: each option is
 * looked up in a table, given its value and applied to the result. The first error stops the walk.
 * Rules that depend on several options are checked after the last word, so the options may come in
 * any order.
 */
#include "app/main/options.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace app {

namespace {

enum class Takes { Nothing, Value, OptionalName };

struct KnownOption {
  std::string_view name;
  Takes takes;
};

// Each name here needs its line in Parser::apply; without one the option would be accepted and do
// nothing.
constexpr std::array<KnownOption, 13> kKnownOptions{{
    {"--help", Takes::Nothing},
    {"-h", Takes::Nothing},
    {"--version", Takes::Nothing},
    {"--ear", Takes::Value},
    {"--level", Takes::Value},
    {"--list-outputs", Takes::Nothing},
    {"--output", Takes::Value},
    {"--check-sound", Takes::Nothing},
    {"--no-record", Takes::Nothing},
    {"--careful", Takes::Nothing},
    {"--seed", Takes::Value},
    {"--history", Takes::OptionalName},
    {"--", Takes::Nothing},
}};

const KnownOption* find_option(std::string_view name) {
  for (const KnownOption& known : kKnownOptions) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

std::string quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

class Parser {
 public:
  // Keeps a reference, so the words must outlive the parser. The result holds its own copies of
  // names and values.
  explicit Parser(const std::vector<std::string_view>& args) : args_(args) {}

  // Meant for one call, since next_ and the result are not reset. take() sees next_ already past
  // its word, which is how next_value() finds the word that follows.
  ParsedOptions run() {
    while (error_.empty() && next_ < args_.size()) take(args_[next_++]);
    // Checked only here because '--seed 5 --careful' is as good as the other order.
    if (error_.empty() && result_.seed && !result_.careful) {
      error_ = "option '--seed' is for a careful run: give '--careful' too.";
    }
    // Help and version override any mode chosen by mode(), and help wins over version wherever the
    // two stand. An error wins over both.
    if (error_.empty() && help_) result_.mode = Mode::Help;
    if (error_.empty() && version_ && !help_) result_.mode = Mode::Version;
    return {result_, error_};
  }

 private:
  void take(std::string_view word) {
    // A lone '-' counts as an ordinary word, as does everything after '--'.
    if (after_dashes_ || !word.starts_with("-") || word == "-") {
      positional(word);
      return;
    }
    // Only words with two dashes are split, at the first '='. '--output=a=b' gives the value
    // 'a=b', while '-h=1' is looked up whole and is unknown.
    const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string_view::npos;
    const std::string_view name = word.substr(0, equals);
    const KnownOption* known = find_option(name);
    if (!known) {
      error_ = "unknown option " + quoted(name) + ".";
      return;
    }
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = word.substr(equals + 1);
    // Another option ends the wait for a name: in '--history --careful Ann', Ann is unexpected.
    // '--' does not end it, so '--history -- --Ann' shows the results of '--Ann'.
    if (name != "--") name_pending_ = false;
    option(*known, value);
  }

  void positional(std::string_view word) {
    if (name_pending_) {
      result_.history_name = std::string(word);
      name_pending_ = false;
      return;
    }
    error_ = "unexpected argument " + quoted(word) + ".";
  }

  void option(const KnownOption& known, std::optional<std::string_view> value) {
    // An empty value is still a value, so '--careful=' is refused too.
    if (known.takes == Takes::Nothing && value) {
      error_ = "option " + quoted(known.name) + " takes no value.";
      return;
    }
    // An optional name is not fetched here; positional() picks it up if the next word turns out to
    // be one.
    if (known.takes == Takes::Value && !value) value = next_value();
    apply(known.name, value);
  }

  // The word after an option that needs a value, unless it is another option.
  std::optional<std::string_view> next_value() {
    if (next_ >= args_.size()) return std::nullopt;
    const std::string_view word = args_[next_];
    // Only two dashes mark an option here, so that '--level -12' works. A value that itself starts
    // with two dashes has to be given with '='.
    if (word.starts_with("--")) return std::nullopt;
    ++next_;
    return word;
  }

  void apply(std::string_view name, std::optional<std::string_view> value) {
    if (name == "--help" || name == "-h") help_ = true;
    if (name == "--version") version_ = true;
    if (name == "--ear") ear(value);
    if (name == "--level") level(value);
    if (name == "--output") output(value);
    if (name == "--no-record") result_.record = false;
    if (name == "--careful") result_.careful = true;
    if (name == "--seed") seed(value);
    if (name == "--list-outputs") mode(Mode::ListOutputs, name);
    if (name == "--check-sound") mode(Mode::CheckSound, name);
    if (name == "--history") history(value);
    if (name == "--") after_dashes_ = true;
  }

  // A missing value equals none of the three words and falls through to the last branch, where the
  // message tells missing from wrong. When the option is repeated, the last one holds.
  void ear(std::optional<std::string_view> value) {
    if (value == "left") {
      result_.ear = Ear::Left;
    } else if (value == "right") {
      result_.ear = Ear::Right;
    } else if (value == "both") {
      result_.ear = Ear::Both;
    } else {
      error_ = value ? "option '--ear' takes left, right or both, not " + quoted(*value) + "."
                     : "option '--ear' needs a value: left, right or both.";
    }
  }

  void level(std::optional<std::string_view> value) {
    double db = 0;
    const char* end = value ? value->data() + value->size() : nullptr;
    // The number must fill the whole word: '-12dB' stops at the 'd' and is refused.
    const bool number =
        value && !value->empty() && std::from_chars(value->data(), end, db).ptr == end;
    // A 'nan', which from_chars can read, fails these comparisons and is refused as well.
    if (number && db >= kLowestLevel && db <= kHighestLevel) {
      result_.level_dbfs = db;
      return;
    }
    error_ =
        value ? "option '--level' takes a level in dBFS from -40 to -6, not " + quoted(*value) + "."
              : "option '--level' needs a level in dBFS from -40 to -6.";
  }

  void seed(std::optional<std::string_view> value) {
    std::uint64_t n = 0;
    const char* end = value ? value->data() + value->size() : nullptr;
    const auto read = value ? std::from_chars(value->data(), end, n) : std::from_chars_result{};
    // Both tests of read are needed. 18446744073709551616 is consumed to its end but reports an
    // overflow in ec, and '12x' reads without an error but stops early. '-1' fails at once, as an
    // unsigned number takes no sign.
    if (value && !value->empty() && read.ptr == end && read.ec == std::errc{}) {
      result_.seed = n;
      return;
    }
    error_ = value ? "option '--seed' takes a whole number from 0 to 18446744073709551615, not " +
                         quoted(*value) + "."
                   : "option '--seed' needs a whole number (the seed of a careful run).";
  }

  void output(std::optional<std::string_view> value) {
    if (!value || value->empty()) {
      error_ = "option '--output' needs the name of a sound output (see --list-outputs).";
      return;
    }
    result_.output = std::string(*value);
  }

  void history(std::optional<std::string_view> value) {
    mode(Mode::History, "--history");
    // A later '--history' starts afresh: '--history Ann --history' shows everyone. '--history='
    // sets an empty name, which is not the same as no name.
    result_.history_name.reset();
    if (value) result_.history_name = std::string(*value);
    name_pending_ = !value;
  }

  // The options that choose what the program does exclude one another.
  void mode(Mode m, std::string_view name) {
    // Repeating the same option is allowed; only a different one clashes. mode_option_ keeps the
    // first name for the message.
    if (mode_option_.empty() || mode_option_ == name) {
      result_.mode = m;
      mode_option_ = std::string(name);
      return;
    }
    error_ =
        "options " + quoted(mode_option_) + " and " + quoted(name) + " cannot be used together.";
  }

  const std::vector<std::string_view>& args_;
  std::size_t next_ = 0;
  Options result_;
  std::string error_;
  std::string mode_option_;
  bool help_ = false;
  bool version_ = false;
  bool name_pending_ = false;  // "--history" may take the next word as its name
  bool after_dashes_ = false;
};

}  // namespace

ParsedOptions parse_options(const std::vector<std::string_view>& args) {
  return Parser(args).run();
}

std::string help_text(std::string_view program) {
  const std::string name(program);
  // The raw strings hold their line breaks as written, so their layout here is the layout printed.
  // The program's name is put in twice, in the usage line and in the path of the results file.
  return "Usage: " + name + " [OPTION]...\n" +
         R"(A hearing test: tones of rising pitch, acknowledged with keys.
Run it in a terminal of at least 80 columns by 24 rows.

Options:
  --ear left|right|both  play the tones for one ear only, silence on the other
                         channel (default both); left and right are refused
                         on an output with one channel
  --level DB             the tones' peak level in dBFS, -40 to -6 (default -12)
  --list-outputs         list the sound outputs with their rate and channels,
                         the default marked with *, and end
  --output NAME          play on the sound output NAME (default: the default)
  --check-sound          play every pitch of the test on the output for 0.3 s,
                         record what the sound server plays (the output's
                         monitor), print which pitches it sounds, and end; it
                         measures what the computer sends, not what the
                         headphones make of it
  --careful              the careful procedure, which can tell hearing from
                         guessing and takes about twice as long: a silent gap
                         of 1 to 3 s before every tone, silent intervals
                         with no tone at random points, fine steps that
                         each sound a pitch of their own, and the limit
                         confirmed by playing its two pitches again; a key
                         in a silent interval is counted and said
  --seed N               with --careful: draw its random choices from seed N
                         (the results file records each careful run's seed,
                         so that a run can be replayed)
  --no-record            do not add the results to the results file
  --history [NAME]       show the recorded results, all or NAME's, and end
  -h, --help             show this help and end
  --version              show the version and end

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

std::string help_pointer(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for the options.\n";
}

// Gives the same words that '--ear' accepts; the results file stores them. Both leaves the switch
// for the last line, so a value outside the enum also gets an answer.
const char* ear_name(Ear ear) {
  switch (ear) {
    case Ear::Left:
      return "left";
    case Ear::Right:
      return "right";
    case Ear::Both:
      break;
  }
  return "both";
}

std::string level_text(double level_dbfs) {
  char text[32];
  // %g drops trailing zeros: -12.0 becomes '-12' and -12.5 stays '-12.5'.
  std::snprintf(text, sizeof text, "%.10g", level_dbfs);
  return text;
}

}  // namespace app
