// --history on the results file of a data home of the test's own.

#include "app/main/history_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

using testing_support::file_text;

struct Shown {
  int exit_code;
  std::string out, err;
};

class HistoryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    ::unsetenv("COLUMNS");
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  void install(const std::string& fixture) {
    std::filesystem::create_directories(dir());
    std::filesystem::copy_file(std::string(QVK_FIXTURES) + "/results/" + fixture,
                               dir() + "/results.csv");
  }
  std::string dir() const { return home_.path() + "/quorvantelidaskope"; }

  static Shown show(const std::optional<std::string>& name) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = app::show_history(name, out, err, "quorvantelidaskope");
    return {code, contents(out), contents(err)};
  }

 private:
  static std::string contents(std::FILE* f) {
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
  const Shown bo = show("Bo, \"the\" elder");
  EXPECT_EQ(bo.out.find("Ann"), std::string::npos);
  EXPECT_NE(bo.out.find("Bo, \"the\" elder, left ear: the limit in Hz"), std::string::npos);
}

TEST_F(HistoryCommandTest, NoFileNoNameAndUnreadableLinesEachSaySo) {
  const Shown none = show(std::nullopt);
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "No results are recorded yet in " + dir() + "/results.csv.\n");
  install("damaged.csv");
  const Shown damaged = show(std::nullopt);
  EXPECT_EQ(damaged.exit_code, 0);
  EXPECT_NE(damaged.out.find("Lee, \"Jr\"?second line, both ears"), std::string::npos);
  EXPECT_EQ(damaged.err, "quorvantelidaskope: 4 lines of " + dir() +
                             "/results.csv could not be read and were left out.\n");
  const Shown nobody = show("Nobody");
  EXPECT_EQ(nobody.out, "No results are recorded for Nobody.\n");
}

TEST_F(HistoryCommandTest, AFileThatCannotBeReadEndsWithOneSentence) {
  std::filesystem::create_directories(dir() + "/results.csv");  // a directory in its place
  const Shown failed = show(std::nullopt);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "quorvantelidaskope: the results file " + dir() + "/results.csv could not be read.\n");
}

}  // namespace
