// --history on the results file of a data home of the test's own.

#include "app/cli/history_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "host/results/results_file.h"
#include "support/sample_row.h"
#include "support/temp_dir.h"

namespace {

using testing_support::file_text;

struct Shown {
  int exit_code;
  std::string out, err;
};

// Each test gets a data home in its own temporary directory. SetUp also clears COLUMNS, so neither
// the caller's shell nor a test that sets it changes the output of the next.
class HistoryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    ::unsetenv("COLUMNS");
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // The directory must exist before the copy. copy_file throws if results.csv is already there, so
  // install works once per test unless the file is removed.
  void install(const std::string& fixture) {
    std::filesystem::create_directories(dir());
    std::filesystem::copy_file(std::string(QVK_FIXTURES) + "/results/" + fixture,
                               dir() + "/results.csv");
  }
  std::string dir() const { return home_.path() + "/quorvantelidaskope"; }

  // Temporary files stand in for the two output streams. They are no terminal, which is why the
  // tests see plain text.
  static Shown show(const std::optional<std::string>& name) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = app::show_history(name, out, err, "quorvantelidaskope");
    return {code, contents(out), contents(err)};
  }

 private:
  static std::string contents(std::FILE* f) {
    // The position after the last write is the size of the output, so it has to be taken before
    // the rewind. The rewind is also what allows reading a stream just written to.
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
  }
  testing_support::TempDir home_;
};

TEST_F(HistoryCommandTest, AFileShowsAsPlainTextWhenNotOnATerminal) {
  install("history.csv");
  const Shown all = show(std::nullopt);
  EXPECT_EQ(all.exit_code, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out.find('\x1b'), std::string::npos);
  EXPECT_NE(all.out.find("13125     1625  default"), std::string::npos) << all.out;
  // The name holds a comma and quotes, so it matches only if the quoted CSV field was read back
  // whole.
  const Shown bo = show("Bo, \"the\" elder");
  EXPECT_EQ(bo.out.find("Ann"), std::string::npos);
  EXPECT_NE(bo.out.find("Bo, \"the\" elder, left ear: the limit in Hz"), std::string::npos);
}

TEST_F(HistoryCommandTest, NoFileNoNameAndUnreadableLinesEachSaySo) {
  // Runs before install, while there is no results file: that is an ordinary answer on the output
  // with exit code 0, not an error.
  const Shown none = show(std::nullopt);
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "No results are recorded yet in " + dir() + "/results.csv.\n");
  install("damaged.csv");
  const Shown damaged = show(std::nullopt);
  EXPECT_EQ(damaged.exit_code, 0);
  EXPECT_NE(damaged.out.find("Lee, \"Jr\"?second line, both ears"), std::string::npos);
  // Lines that can't be read are counted on the error stream; the readable ones are still shown
  // and the exit code stays 0.
  EXPECT_EQ(damaged.err, "quorvantelidaskope: 4 lines of " + dir() +
                             "/results.csv could not be read and were left out.\n");
  const Shown nobody = show("Nobody");
  EXPECT_EQ(nobody.out, "No results are recorded for Nobody.\n");
}

TEST_F(HistoryCommandTest, AFileThatCannotBeReadEndsWithOneSentence) {
  std::filesystem::create_directories(dir());
  const std::string path = dir() + "/results.csv";
  const std::string start = "quorvantelidaskope: the results file " + path + " could not be read";
  struct Case {
    std::function<void()> plant;
    std::string why;
  };
  // Each plant runs inside the loop, not here, since all three put something at the same path. The
  // link leads to a readable history file, so it is refused for being a link and not for its
  // content.
  const std::vector<Case> cases{
      {[&] { std::filesystem::create_directory(path); }, ": it is not a regular file."},
      // A FIFO with no writer: reading must not wait for one.
      {[&] { ::mkfifo(path.c_str(), 0600); }, ": it is not a regular file."},
      {[&] {
         std::filesystem::create_symlink(std::string(QVK_FIXTURES) + "/results/history.csv", path);
       },
       ": it is a symbolic link."},
  };
  for (const Case& c : cases) {
    c.plant();
    const Shown failed = show(std::nullopt);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, start + c.why + "\n");
    // Clears the path for the next case; for the link this removes the link itself and leaves the
    // fixture alone.
    std::filesystem::remove(path);
  }
}

// Names a spreadsheet would run as formulas, recorded and shown again as
// they were typed.
TEST_F(HistoryCommandTest, FormulaNamesComeBackAsTyped) {
  // The last name already begins with an apostrophe. It must gain a second one in the file, or
  // reading it back would strip its own and show =1.
  const std::vector<std::string> names{"=1+1", "+cmd|'/C calc'!A0", "-x", "@SUM(A1)", "'=1"};
  for (const std::string& name : names) {
    const host::results::ResultRow r = testing_support::sample_row(name);
    // An empty string means the row was written; anything else stops the test here.
    ASSERT_EQ(host::results::append_result(host::results::ResultsPlace(dir() + "/results.csv"), r),
              "");
  }
  // In the file each of them stands quoted behind an apostrophe.
  const std::string file = file_text(dir() + "/results.csv");
  // The commas and quotes around each field pin its whole text, so a missing or doubled apostrophe
  // fails the search.
  for (const char* field :
       {",\"'=1+1\",", ",\"'+cmd|'/C calc'!A0\",", ",\"'-x\",", ",\"'@SUM(A1)\",", ",\"''=1\","}) {
    EXPECT_NE(file.find(field), std::string::npos) << field << "\n" << file;
  }
  ::setenv("COLUMNS", "200", 1);
  const Shown all = show(std::nullopt);
  EXPECT_EQ(all.err, "");
  for (const std::string& name : names) {
    // Two spaces must come right before the name, so an apostrophe left over from the file would
    // be noticed.
    EXPECT_NE(all.out.find("  " + name + "  "), std::string::npos) << name << "\n" << all.out;
    EXPECT_NE(all.out.find("\n" + name + ", both ears"), std::string::npos) << name;
    // Asking by the typed name must find the row too, so the search has to compare names without
    // the added apostrophe.
    EXPECT_EQ(show(name).out.find("No results"), std::string::npos) << name;
  }
}

}  // namespace
