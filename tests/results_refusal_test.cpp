// The results file where someone else may have had a hand: a link, a FIFO
// or another user's file in its place, a directory that others own or may
// write in, and a home that does not exist. Nothing is written anywhere
// then, and the one sentence says why. The other user's part runs as a
// second user (uid 65534) in a child process, where the test runs as root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host/results/results_file.h"
#include "support/sample_row.h"
#include "support/temp_dir.h"

namespace {

using host::results::ResultsPlace;
using testing_support::file_text;
using testing_support::TempDir;

constexpr uid_t kOtherUser = 65534;
const std::string kVictimText = "someone else's file\n";

host::results::ResultRow record() {
  return testing_support::sample_row();
}

// Runs `part` as the other user; true when it succeeded.
bool as_other_user(const std::function<bool()>& part) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 && part();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A home of the user's own, a victim file beside it, and a directory that
// every user may write in (as /tmp), for the other user's part.
class ResultsRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tmp_.path().c_str(), 0755);
    std::filesystem::create_directories(home() + "/.local/share");
    std::ofstream(victim()) << kVictimText;
    ::mkdir(shared().c_str(), 0777);
    ::chmod(shared().c_str(), 01777);
  }
  std::string home() const { return tmp_.path() + "/home"; }
  std::string dir() const { return home() + "/.local/share/quorvantelidaskope"; }
  std::string path() const { return dir() + "/results.csv"; }
  std::string victim() const { return tmp_.path() + "/victim"; }
  std::string shared() const { return tmp_.path() + "/shared"; }
  std::string tmp_path() const { return tmp_.path(); }
  std::string append() const {
    return host::results::append_result(host::results::results_place(nullptr, home().c_str()),
                                        record());
  }
  void expect_refused(const std::string& why) const {
    EXPECT_EQ(append(), "the result was not recorded: " + why);
    EXPECT_EQ(file_text(victim()), kVictimText);
  }

 private:
  TempDir tmp_;
};

TEST_F(ResultsRefusalTest, ALinkAFifoOrADirectoryAtTheFileIsRefused) {
  ::mkdir(dir().c_str(), 0700);
  ASSERT_EQ(::symlink(victim().c_str(), path().c_str()), 0);
  expect_refused(path() + " is a symbolic link.");
  ::unlink(path().c_str());
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  // A reader on the FIFO, so that a blocking open would succeed and write.
  const int reader = ::open(path().c_str(), O_RDONLY | O_NONBLOCK);
  expect_refused(path() + " is not a regular file.");
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  ::unlink(path().c_str());
  ::mkdir(path().c_str(), 0700);
  expect_refused(path() + " is not a regular file.");
}

// Where the test runs as root, the other user plants a link to the victim
// in the directories everyone may write in.
TEST_F(ResultsRefusalTest, ADirectoryOthersMayWriteInIsRefused) {
  for (const mode_t mode : {0777, 0770, 01777}) {
    ::mkdir(dir().c_str(), 0700);
    ::chmod(dir().c_str(), mode);
    if (::geteuid() == 0 && (mode & S_IWOTH) != 0) {
      ASSERT_TRUE(as_other_user([&] { return ::symlink(victim().c_str(), path().c_str()) == 0; }));
    }
    expect_refused("other users may write in the directory " + dir() + ".");
    std::filesystem::remove_all(dir());
  }
}

TEST_F(ResultsRefusalTest, AHomeThatDoesNotExistIsNotMade) {
  const std::string missing = home() + "/gone";
  const auto place = host::results::results_place(nullptr, missing.c_str());
  EXPECT_EQ(host::results::append_result(place, record()),
            "the result was not recorded: the home directory " + missing + " does not exist.");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A data home outside the home must exist too; inside it, it is made.
  const std::string data_home = shared() + "/data";
  EXPECT_EQ(host::results::append_result(
                host::results::results_place(data_home.c_str(), home().c_str()), record()),
            "the result was not recorded: the data directory (XDG_DATA_HOME) " + data_home +
                " does not exist.");
  const std::string inside = home() + "/data";
  EXPECT_EQ(host::results::append_result(
                host::results::results_place(inside.c_str(), home().c_str()), record()),
            "");
  EXPECT_TRUE(std::filesystem::exists(inside + "/quorvantelidaskope/results.csv"));
}

TEST_F(ResultsRefusalTest, AnotherUsersDirectoryOrFileIsRefusedLinkedOrNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  const std::string theirs = shared() + "/theirs";
  ASSERT_TRUE(as_other_user([&] {
    return ::mkdir(theirs.c_str(), 0777) == 0 && ::chmod(theirs.c_str(), 0777) == 0 &&
           ::symlink(victim().c_str(), (theirs + "/results.csv").c_str()) == 0;
  }));
  ASSERT_EQ(::symlink(theirs.c_str(), dir().c_str()), 0);
  expect_refused("the directory " + dir() + " belongs to another user.");
  const ResultsPlace direct(theirs + "/results.csv", shared());
  EXPECT_EQ(host::results::append_result(direct, record()),
            "the result was not recorded: the directory " + theirs + " belongs to another user.");
  EXPECT_EQ(file_text(victim()), kVictimText);
  // A file of theirs in a directory of the user's own.
  ::unlink(dir().c_str());
  ::mkdir(dir().c_str(), 0700);
  std::ofstream(path()) << kVictimText;
  ASSERT_EQ(::chown(path().c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(append(), "the result was not recorded: " + path() + " belongs to another user.");
  EXPECT_EQ(file_text(path()), kVictimText);
}

TEST_F(ResultsRefusalTest, TheUsersOwnLinkedDirectoryIsUsed) {
  const std::string elsewhere = tmp_path() + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0700);
  ASSERT_EQ(::symlink(elsewhere.c_str(), dir().c_str()), 0);
  EXPECT_EQ(append(), "");
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "/results.csv"));
}

}  // namespace
