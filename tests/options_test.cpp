// The command line: each option and value, and the words it refuses.

#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using app::Ear;
using app::Mode;

// Feeds word lists to the option parser and compares the options or the error sentence that come
// back, then holds the help text against the same parser. Accepted and refused command lines stand
// in separate tables, the accepted ones as rows of this type. Its defaults are what an empty
// command line gives, so a row spells out only what differs, plus the fields before it, as they
// are filled by position.
struct Case {
  std::vector<std::string_view> args;
  std::string error;  // empty: accepted
  Mode mode = Mode::RunTest;
  Ear ear = Ear::Both;
  double level = -12;
  std::optional<std::string> output = std::nullopt;
  bool write_results = true;
  std::optional<std::string> history_name = std::nullopt;
};

// Names the failing command line in a message, since the rows have no names of their own.
std::string joined(const std::vector<std::string_view>& args) {
  std::string s;
  for (auto a : args) s += std::string(a) + " ";
  return s;
}

TEST(OptionsTest, EachOptionAndItsValues) {
  // Several rows fix a rule beyond the plain value. Of two '--ear' options the last counts, and a
  // bare '--history' after '--history Ann' drops the name again. Help wins over an earlier
  // '--version'. A value may begin with a dash when joined by '=', as in '--output=-odd-', or, for
  // a history name, when it follows '--'. Both ends of the level range, -40 and -6, are accepted.
  const std::vector<Case> cases{
      {{}, ""},
      {{"--help"}, "", Mode::Help},
      {{"-h"}, "", Mode::Help},
      {{"--version"}, "", Mode::Version},
      {{"--version", "--help"}, "", Mode::Help},
      {{"--ear", "left"}, "", Mode::RunTest, Ear::Left},
      {{"--ear=right"}, "", Mode::RunTest, Ear::Right},
      {{"--ear", "right", "--ear", "both"}, "", Mode::RunTest, Ear::Both},
      {{"--level", "-30"}, "", Mode::RunTest, Ear::Both, -30},
      {{"--level=-6"}, "", Mode::RunTest, Ear::Both, -6},
      {{"--level", "-40"}, "", Mode::RunTest, Ear::Both, -40},
      {{"--level", "-20.5"}, "", Mode::RunTest, Ear::Both, -20.5},
      {{"--output", "USB headset"}, "", Mode::RunTest, Ear::Both, -12, "USB headset"},
      {{"--output=-odd-"}, "", Mode::RunTest, Ear::Both, -12, "-odd-"},
      {{"--no-record", "--ear", "left"}, "", Mode::RunTest, Ear::Left, -12, std::nullopt, false},
      {{"--list-outputs"}, "", Mode::ListOutputs},
      {{"--check-sound", "--output", "x"}, "", Mode::CheckSound, Ear::Both, -12, "x"},
      {{"--history"}, "", Mode::History},
      {{"--history", "Ann"}, "", Mode::History, Ear::Both, -12, std::nullopt, true, "Ann"},
      {{"--history=Lee, Jr"}, "", Mode::History, Ear::Both, -12, std::nullopt, true, "Lee, Jr"},
      {{"--history", "--", "-dash"},
       "",
       Mode::History,
       Ear::Both,
       -12,
       std::nullopt,
       true,
       "-dash"},
      {{"--history", "--no-record"}, "", Mode::History, Ear::Both, -12, std::nullopt, false},
      {{"--history", "Ann", "--history"}, "", Mode::History},
  };
  for (const Case& c : cases) {
    // All the fields are compared for each row, so an option that also disturbs another one's
    // setting fails here.
    const auto parsed = app::parse_options(c.args);
    const auto& o = parsed.options;
    EXPECT_EQ(parsed.error, c.error) << joined(c.args);
    EXPECT_EQ(o.mode, c.mode) << joined(c.args);
    EXPECT_EQ(o.ear, c.ear) << joined(c.args);
    // Exact comparison of doubles works because the levels in the table, -20.5 among them, have
    // exact binary forms.
    EXPECT_EQ(o.level_dbfs, c.level) << joined(c.args);
    EXPECT_EQ(o.output, c.output) << joined(c.args);
    EXPECT_EQ(o.write_results, c.write_results) << joined(c.args);
    EXPECT_EQ(o.history_name, c.history_name) << joined(c.args);
  }
}

// A careful run without '--seed' leaves the seed empty instead of 0, so the caller can tell that
// none was given.
TEST(OptionsTest, CarefulTakesASeedToReplayARun) {
  const auto plain = app::parse_options({});
  EXPECT_FALSE(plain.options.careful);
  EXPECT_FALSE(plain.options.seed);
  const auto fresh = app::parse_options({"--careful"});
  EXPECT_TRUE(fresh.options.careful);
  EXPECT_FALSE(fresh.options.seed);
  // The number is 2 to the 64th less 1, the largest that 64 bits hold. The second list puts the
  // seed first, so whether '--careful' is missing cannot be decided at the '--seed' word itself,
  // only once the later words are read.
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"--careful", "--seed", "18446744073709551615"},
        std::vector<std::string_view>{"--seed=18446744073709551615", "--careful"}}) {
    const auto parsed = app::parse_options(args);
    EXPECT_EQ(parsed.error, "") << joined(args);
    EXPECT_TRUE(parsed.options.careful);
    EXPECT_EQ(parsed.options.seed, 18446744073709551615ULL);
  }
}

TEST(OptionsTest, BadWordsAreRefusedWithOneSentenceNamingThem) {
  // Near misses matter most here. '--ear' does not swallow a following option as its value, while
  // '--level' and '--seed' do take a word such as '-41' or '-1' and then refuse its range. An
  // empty value after '=' is a wrong value for '--ear' but a missing one for '--output'. 'nan'
  // compares false with both limits, so a test for too low or too high alone would let it pass.
  // 18446744073709551616 is one past the largest seed and must not wrap to 0.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases{
      {{"--x"}, "unknown option '--x'."},
      {{"--x=1"}, "unknown option '--x'."},
      {{"-q"}, "unknown option '-q'."},
      {{"--help", "--bogus"}, "unknown option '--bogus'."},
      {{"--ear"}, "option '--ear' needs a value: left, right or both."},
      {{"--ear", "--no-record"}, "option '--ear' needs a value: left, right or both."},
      {{"--ear", "middle"}, "option '--ear' takes left, right or both, not 'middle'."},
      {{"--ear="}, "option '--ear' takes left, right or both, not ''."},
      {{"--level", "-41"}, "option '--level' takes a level in dBFS from -40 to -6, not '-41'."},
      {{"--level", "-5.9"}, "option '--level' takes a level in dBFS from -40 to -6, not '-5.9'."},
      {{"--level", "0"}, "option '--level' takes a level in dBFS from -40 to -6, not '0'."},
      {{"--level", "-12dB"}, "option '--level' takes a level in dBFS from -40 to -6, not '-12dB'."},
      {{"--level", "nan"}, "option '--level' takes a level in dBFS from -40 to -6, not 'nan'."},
      {{"--level"}, "option '--level' needs a level in dBFS from -40 to -6."},
      {{"--output"}, "option '--output' needs the name of a sound output (see --list-outputs)."},
      {{"--output="}, "option '--output' needs the name of a sound output (see --list-outputs)."},
      {{"--no-record=yes"}, "option '--no-record' takes no value."},
      {{"--careful=yes"}, "option '--careful' takes no value."},
      {{"--seed", "5"}, "option '--seed' is for a careful run: give '--careful' too."},
      {{"--careful", "--seed"},
       "option '--seed' needs a whole number (the seed of a careful run)."},
      {{"--careful", "--seed", "-1"},
       "option '--seed' takes a whole number from 0 to 18446744073709551615, not '-1'."},
      {{"--careful", "--seed", "18446744073709551616"},
       "option '--seed' takes a whole number from 0 to 18446744073709551615, not "
       "'18446744073709551616'."},
      {{"Ann"}, "unexpected argument 'Ann'."},
      {{"--history", "Ann", "Bo"}, "unexpected argument 'Bo'."},
      {{"--", "--help"}, "unexpected argument '--help'."},
      {{"--history", "--check-sound"},
       "options '--history' and '--check-sound' cannot be used together."},
      {{"--list-outputs", "--check-sound"},
       "options '--list-outputs' and '--check-sound' cannot be used together."},
  };
  // The whole sentence is compared, so a change of wording in the parser has to be made here as
  // well.
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(app::parse_options(args).error, error) << joined(args);
  }
}

TEST(OptionsTest, HelpListsTheOptionsTheKeysAndTheExitCodes) {
  const std::string help = app::help_text("quorvantelidaskope");
  for (const char* option :
       {"--ear left|right|both", "--level DB", "--list-outputs", "--output NAME", "--check-sound",
        "--careful", "takes about twice as long", "--seed N", "--no-record", "--history [NAME]",
        "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const char* key :
       {"Enter starts the test", "Enter for each tone you hear", "Y for each tone you hear",
        "Y runs the test again", "Ctrl-C", "Ctrl-Break"}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
  }
  // The line break and two blanks tie each code to the start of a line; a bare digit would also be
  // found inside other text, such as a level.
  for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  128+N "}) {
    EXPECT_NE(help.find(code), std::string::npos) << code;
  }
  EXPECT_NE(help.find("quorvantelidaskope/results.csv"), std::string::npos);
  std::size_t widest = 0;
  // Each turn measures from the start of a line to its line break: for "ab" and "cde", each with
  // its break, 2 - 0 and then 6 - 3. A last line without a break would not be measured.
  for (std::size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1) {
    widest = std::max(widest, nl - at);
  }
  EXPECT_LE(widest, 79u) << "fits a terminal of 80 columns";
  EXPECT_EQ(app::help_pointer("quorvantelidaskope"),
            "Try 'quorvantelidaskope --help' for the options.\n");
}

// The parser and --help come from one list: every spelling that --help
// shows is taken, with a value where it shows one and, for a value in
// brackets, without; the descriptions, wrapped, start in one column.
TEST(OptionsTest, EveryOptionThatHelpShowsIsTakenAndDescribedInOneColumn) {
  const std::string help = app::help_text("quorvantelidaskope");
  // Both headings are search marks. If "Options:" is renamed, substr throws; if "Keys:" is, the
  // slice runs on to the end of the help.
  const std::size_t from = help.find("Options:\n"), to = help.find("\nKeys:");
  // Sample values for each value name that the help prints; the empty string means the option is
  // given alone. A new value name in the help needs an entry here, or at() below throws.
  const std::map<std::string, std::vector<std::string>> values{
      {"", {""}},   {"left|right|both", {"left"}}, {"DB", {"-40", "-6"}}, {"NAME", {"x"}},
      {"N", {"7"}}, {"[NAME]", {"", "Ann"}}};
  int shown = 0;
  std::istringstream lines(help.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    // Index 24 must be blank and index 25 must not be. This stands before the skip below so that
    // wrapped description lines are checked too.
    if (line.size() > 25) {
      EXPECT_EQ(line.find_first_not_of(' ', 24), 25u) << line;
    }
    if (!line.starts_with("  -")) continue;
    // Two blanks in a row end the spellings and begin the description. The search starts at 2 to
    // pass over the indent, which would otherwise match at once and leave nothing. When the
    // description starts on the next line, none are found and the whole line is kept.
    std::istringstream words(line.substr(0, line.find("  ", 2)));
    std::vector<std::string> spellings;
    std::string word, value_name;
    while (words >> word) {
      if (word.starts_with("-")) {
        // Spellings that share a line are parted by commas, which are not part of the option.
        spellings.push_back(word.ends_with(",") ? word.substr(0, word.size() - 1) : word);
      } else {
        value_name = word;
      }
    }
    for (const std::string& spelling : spellings) {
      for (const std::string& value : values.at(value_name)) {
        // '--seed' is refused without '--careful', so it leads every list; the other options
        // accept its company, and '--careful' itself may be repeated.
        std::vector<std::string_view> args{"--careful", spelling};
        if (!value.empty()) args.push_back(value);
        EXPECT_EQ(app::parse_options(args).error, "") << joined(args);
        ++shown;
      }
    }
  }
  // Guards against a loop that found nothing to check: if the layout of the help changed so that
  // lines were no longer recognized, the checks above would pass unused.
  EXPECT_EQ(shown, 14) << "twelve spellings on eleven lines, two levels, a name and none";
}

TEST(OptionsTest, TheRecordHoldsTheEarAndLevelAsTyped) {
  EXPECT_STREQ(app::ear_name(Ear::Left), "left");
  EXPECT_STREQ(app::ear_name(Ear::Right), "right");
  EXPECT_STREQ(app::ear_name(Ear::Both), "both");
  // A whole level is written without a decimal point, though it is held as a double.
  EXPECT_EQ(app::level_text(-12), "-12");
  EXPECT_EQ(app::level_text(-30.5), "-30.5");
}

}  // namespace
