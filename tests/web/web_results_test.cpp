// The page's results: lines in the results file's columns, and their history.

#include "app/web/web_results.h"

#include <gtest/gtest.h>

#include <string>

#include "host/results/results_file.h"

namespace {

// The comma must not split the name into two columns, and the byte 82 has to come back as UTF-8.
// The ear, output and level are not part of the result given here; writing the line supplies them.
TEST(WebResults, ALineReadsBackAsTheResultInTheFilesColumns) {
  // A name with a comma, a space and code page 437's e-acute.
  const app::WebResult result{"2026-12-25T07:00:05+01:00", core::Text("Ren\x82, Jo"), "16000",
                              48000};
  // The header goes first, as in a stored history, so the reader gets the columns together with
  // the line.
  const std::string stored = app::web_results_header() + app::web_result_line(result);
  const host::results::ResultsRead read = host::results::parse_results(stored);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.unreadable, 0);
  const host::results::ResultRow& r = read.records[0];
  EXPECT_EQ(r.time, "2026-12-25T07:00:05+01:00");
  EXPECT_EQ(r.name, "Ren\u00e9, Jo");
  EXPECT_EQ(r.ear, "both");
  EXPECT_EQ(r.limit_hz, "16000");
  EXPECT_EQ(r.output, "browser");
  EXPECT_EQ(r.rate_hz, "48000");
  EXPECT_EQ(r.level_dbfs, "-12");
}

TEST(WebResults, TheHistorySaysWhatItCouldNotRead) {
  const app::WebResult result{"2026-12-25T07:00:05+01:00", core::Text("Ann"), "12375", 44100};
  // The last line lacks the columns, so it is counted as unreadable while the good one before it
  // is still shown.
  const std::string stored = app::web_results_header() + app::web_result_line(result) + "cut off\n";
  const std::string history = app::web_history(stored);
  EXPECT_NE(history.find("12375"), std::string::npos) << history;
  EXPECT_NE(history.find("1 stored line could not be read and is left out."), std::string::npos)
      << history;
  // With nothing unreadable the note is absent altogether, rather than reporting 0 lines.
  EXPECT_EQ(app::web_history(app::web_results_header() + app::web_result_line(result))
                .find("could not be read"),
            std::string::npos);
}

}  // namespace
