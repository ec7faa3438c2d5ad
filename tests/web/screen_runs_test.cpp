// The screen as page text: runs of one attribute in code page 437's
// glyphs, and only the rows that changed sent again.

#include "host/web/screen_runs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using WebRun = host::web::Run;

TEST(ScreenRuns, SplitARowWhereTheAttributeChanges) {
  machine::Video video;
  video.set_cursor_position(2, 0);
  video.write_char('A', 0x0E, 3);
  video.set_cursor_position(2, 3);
  video.write_char(0x11, 0x8F, 1);  // a blinking left-pointing triangle
  video.set_cursor_position(2, 4);
  video.write_char(0xCD, 0x1F, 2);  // double horizontal lines
  const std::vector<WebRun> runs = host::web::row_runs(video, 2);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (WebRun{0x0E, "AAA"}));
  EXPECT_EQ(runs[1], (WebRun{0x8F, "\u25c4"}));
  EXPECT_EQ(runs[2], (WebRun{0x1F, "\u2550\u2550"}));
  EXPECT_EQ(runs[3].attribute, 0x07);
  EXPECT_EQ(runs[3].text, std::string(74, ' '));
}

TEST(ScreenRuns, OnlyChangedRowsAreSentAgain) {
  machine::Video video;
  host::web::ShownRows shown;
  EXPECT_EQ(shown.changed(video).size(), static_cast<std::size_t>(machine::Video::kRows));
  EXPECT_TRUE(shown.changed(video).empty());
  video.set_cursor_position(7, 10);
  video.write_char('x', 0x07, 1);
  EXPECT_EQ(shown.changed(video), std::vector<int>{7});
  video.set_mode(1);  // 40 columns: every row again
  EXPECT_EQ(shown.changed(video).size(), static_cast<std::size_t>(machine::Video::kRows));
}

}  // namespace
