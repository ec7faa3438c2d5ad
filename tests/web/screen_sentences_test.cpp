// The screen as sentences for a screen reader.

#include "host/web/screen_sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Sentences = std::vector<std::string>;

// Places the cursor before each character instead of relying on write_char to move it. Nothing
// wraps, so the text has to fit in the row.
void put(machine::Video& video, int row, int column, std::string_view text) {
  for (const char c : text) {
    video.set_cursor_position(row, column++);
    video.write_char(static_cast<std::uint8_t>(c), 0x07, 1);
  }
}

TEST(ScreenSentences, RowsAreSaidAsPlainSentences) {
  struct Case {
    const char* what;
    std::string_view shown;
    std::string said;
  };
  // The bytes 11 C4 D9 draw the Enter key's bent arrow in code page 437 and are said in words.
  // Padding collapses to one space, and what is typed after a question is left out.
  const Case cases[] = {
      {"the start prompt", "Press \x11\xC4\xD9 To Run Program",
       "Press the Enter key to run the program"},
      {"the result, its number padded", "Ann, your upper hearing limit is  5125 hertz ",
       "Ann, your upper hearing limit is 5125 hertz"},
      {"a question and the name typed after it", "What is your first name? Ann",
       "What is your first name?"},
      {"the run-again prompt", " Run this program again (Y/N)?",
       "Run this program again? Press Y for yes or N for no."},
      {"the picture elsewhere", "A \x11\xC4\xD9 and \x82", "A the Enter key and \u00e9"},
  };
  for (const Case& c : cases) {
    // A fresh screen for each case, since leftovers from a longer text would be said too.
    machine::Video video;
    put(video, 11, 14, c.shown);
    EXPECT_EQ(host::web::screen_sentences(video), Sentences{c.said}) << c.what;
  }
}

// The announcer remembers what it last saw, so the order of calls matters. The question still
// stands in row 2 at the end but is not said again.
TEST(ScreenSentences, OnlyWhatIsNewIsSaid) {
  machine::Video video;
  host::web::Announcer announcer;
  EXPECT_TRUE(announcer.news(video).empty());
  put(video, 2, 17, "What is your first name? ");
  EXPECT_EQ(announcer.news(video), Sentences{"What is your first name?"});
  // Column 42 is right behind the question, which starts at 17 and takes 25 characters with its
  // space.
  put(video, 2, 42, "Ann");
  EXPECT_TRUE(announcer.news(video).empty()) << "typing repeats nothing";
  put(video, 11, 14, "Ann, your upper hearing limit is 16000 hertz");
  put(video, 14, 19, " Run this program again (Y/N)?");
  EXPECT_EQ(announcer.news(video),
            (Sentences{"Ann, your upper hearing limit is 16000 hertz",
                       "Run this program again? Press Y for yes or N for no."}));
}

}  // namespace
