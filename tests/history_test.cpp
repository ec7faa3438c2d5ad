// The history: drops from the median, the table and the chart.

#include "host/results/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host/results/results_file.h"
#include "support/temp_dir.h"

namespace {

using host::results::HistoryStyle;
using host::results::ResultRow;

std::string fixture(const std::string& name) {
  return testing_support::file_text(std::string(QVK_FIXTURES) + "/results/" + name);
}

std::vector<ResultRow> records_of(const std::string& file) {
  return host::results::parse_results(fixture(file)).records;
}

ResultRow result(std::string name, std::string ear, int limit, const std::string& day = "01") {
  return {"2026-01-" + day + "T10:00:00+00:00",
          std::move(name),
          std::move(ear),
          std::to_string(limit),
          "default",
          "48000",
          "-12",
          "",
          "",
          "",
          "",
          "",
          ""};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(text.substr(at, nl - at));
  }
  return lines;
}

TEST(HistoryTest, ADropIsMoreThan1000HzBelowTheMedianOfTheSameNameAndEar) {
  const std::vector<ResultRow> records{
      result("Ann", "both", 15000), result("Ann", "both", 14500),
      result("Ann", "both", 13125),  // median 14750: 1625 below
      result("Ann", "both", 13500),  // median 14500: exactly 1000 is no drop
      result("Ann", "left", 9000),   // no earlier result for this ear
      result("ann", "both", 9000),   // nor for this name
      result("Ann", "both", 12000),  // median of 13125 13500 14500 15000: 14000
      result("Ann", "both", 12999),  // median of the five before: 13500
  };
  std::vector<int> drops;
  for (const auto& a : host::results::assess(records, {})) drops.push_back(a.drop);
  EXPECT_EQ(drops, (std::vector<int>{0, 0, 1625, 0, 0, 0, 2000, 0}));
}

// The running medians against the median of all earlier results sorted
// afresh for each result, on random results of three names and two ears.
TEST(HistoryTest, RunningMediansAgreeWithSortingAllEarlierResults) {
  std::mt19937 random(21);
  std::vector<ResultRow> records;
  for (int i = 0; i < 3000; ++i) {
    records.push_back(result(i % 3 == 0   ? "Ann"
                             : i % 3 == 1 ? "Bo"
                                          : "Cy",
                             random() % 2 ? "left" : "right",
                             static_cast<int>(40 + random() % 160) * 125));
  }
  std::vector<int> expected;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<int> before;
    for (std::size_t j = 0; j < i; ++j) {
      if (records[j].name == records[i].name && records[j].ear == records[i].ear) {
        before.push_back(std::stoi(records[j].limit_hz));
      }
    }
    std::sort(before.begin(), before.end());
    int drop = 0;
    if (!before.empty()) {
      const std::size_t mid = before.size() / 2;
      const double median = before.size() % 2 ? before[mid] : (before[mid - 1] + before[mid]) / 2.0;
      const double below = median - std::stoi(records[i].limit_hz);
      if (below > host::results::kDropHz) drop = static_cast<int>(std::lround(below));
    }
    expected.push_back(drop);
  }
  std::vector<int> drops;
  for (const auto& a : host::results::assess(records, {})) drops.push_back(a.drop);
  EXPECT_EQ(drops, expected);
}

// The whole history of a small file, as a listener reads it in plain text.
TEST(HistoryTest, PlainTextShowsTheTableAChartForEachNameAndEarAndTheDrop) {
  const std::string text = host::results::history_text(records_of("history.csv"), HistoryStyle{});
  EXPECT_EQ(text, fixture("history.txt"));
}

TEST(HistoryTest, ColourMarksTheDropInRedInPlaceOfTheExclamationMark) {
  HistoryStyle style;
  style.colour = true;
  const std::string text = host::results::history_text(records_of("history.csv"), style);
  EXPECT_NE(text.find("13125  \x1b[31m   1625\x1b[0m  default"), std::string::npos);
  EXPECT_NE(text.find("# # \x1b[31m#\x1b[0m #"), std::string::npos);
  EXPECT_EQ(text.find('!'), std::string::npos);
  std::size_t reds = 0;
  for (std::size_t at = 0; (at = text.find("\x1b[31m", at)) != std::string::npos; ++at) ++reds;
  EXPECT_EQ(reds, 3u) << "the drop in the table, its bar and the legend, nothing else";
  const std::string plain = host::results::history_text(records_of("history.csv"), HistoryStyle{});
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
}

// Names and dates that cannot be shown as they are: in the table and in the
// chart's dates alike.
TEST(HistoryTest, NamesThatCannotBeShownKeepTheTableInItsRows) {
  const std::vector<ResultRow> records{result("Lee\nJr\x1b[2J", "both", 14000),
                                       result("Zo\xc3\xab", "both", 13000),
                                       result("bad\xff", "both", 12000, "\x1b\xff")};
  HistoryStyle wide;
  wide.width = 200;
  const std::string ascii = host::results::history_text(records, wide);
  EXPECT_TRUE(std::none_of(ascii.begin(), ascii.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || c == '\x1b';
  }));
  const auto lines = lines_of(ascii);
  EXPECT_EQ(lines[1].find("Lee?Jr?[2J  both"), 21u);
  EXPECT_EQ(lines[2].find("Zo?         both"), 21u);
  EXPECT_EQ(lines[3].find("bad?        both"), 21u);
  HistoryStyle utf8 = wide;
  utf8.utf8 = true;
  EXPECT_NE(host::results::history_text(records, utf8).find("Zo\xc3\xab         both"),
            std::string::npos);
}

TEST(HistoryTest, AChartWiderThanTheTerminalShowsTheLastResults) {
  std::vector<ResultRow> records;
  for (int i = 0; i < 50; ++i) records.push_back(result("Ann", "both", i < 49 ? 12000 : 15000));
  HistoryStyle style;
  style.width = 40;
  const auto lines = lines_of(host::results::history_text(records, style));
  const auto heading = std::find_if(lines.begin(), lines.end(),
                                    [](const auto& l) { return l.starts_with("Ann, both ears"); });
  ASSERT_NE(heading, lines.end());
  EXPECT_NE(heading->find("(the last 15 of 50)"), std::string::npos) << *heading;
  EXPECT_EQ(heading[1], "15000 |                            #");  // the last column alone
  const auto axis = std::find_if(lines.begin(), lines.end(),
                                 [](const auto& l) { return l.starts_with("      +"); });
  ASSERT_NE(axis, lines.end());
  EXPECT_EQ(axis->size(), 7u + 2 * 15);
  EXPECT_TRUE(std::all_of(heading + 1, lines.end(), [](const auto& l) { return l.size() <= 40; }))
      << "chart lines within the width";
}

TEST(HistoryTest, TheBandsKeepTheChartToTenRows) {
  struct Case {
    int low, high;
    std::size_t rows;
  };
  for (const Case& c : std::vector<Case>{{12000, 12000, 1},
                                         {12000, 13125, 10},   // bands of 125 Hz
                                         {12000, 13250, 6},    // of 250 Hz
                                         {4000, 30000, 7}}) {  // of 5000 Hz
    const auto lines = lines_of(host::results::history_text(
        {result("Ann", "both", c.low), result("Ann", "both", c.high)}, HistoryStyle{}));
    const auto rows = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.size() > 6 && l[6] == '|';
    });
    EXPECT_EQ(static_cast<std::size_t>(rows), c.rows) << c.low << " " << c.high;
  }
}

}  // namespace

namespace {

// Results played at other levels or volumes, and results that cannot be
// trusted: the file as the writer writes it with every column.
TEST(HistoryTest, LikeIsComparedWithLikeAndUntrustedResultsAreMarked) {
  const auto read = host::results::parse_results(fixture("conditions.csv"));
  ASSERT_EQ(read.records.size(), 11u);
  struct Seen {
    int drop;
    std::string note;
    bool marked;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const auto& a : host::results::assess(read.records, read.conditions)) {
    seen.push_back({a.drop, a.note, a.marked});
  }
  const std::vector<Seen> expected{
      {0, "", false},
      {0, "", false},  // volume within 1 dB: compared, no drop
      {0, "level -18 dB", false},
      {0, "", false},                            // like the one before at -30 dBFS
      {0, "level +18 dB, volume -3 dB", false},  // -12 dBFS again, and 3 dB less volume
      {0, "4 false presses, at ceiling", true},
      {0, "at ceiling", true},
      {0, "output changed", true},
      {1625, "", false},      // below 14750, the median of the first two alone
      {0, "careful", false},  // the careful procedure: nothing earlier to compare
      {0, "volume unknown", false},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i], expected[i])
        << "result " << i + 1 << ": " << seen[i].drop << " " << seen[i].note;
  }
  // Where the notes fit, in a column of their own; in 80 columns, each on a
  // line under its row.
  HistoryStyle wide;
  wide.width = 120;
  const auto inline_lines =
      lines_of(host::results::history_text(read.records, wide, read.conditions));
  EXPECT_TRUE(inline_lines[0].ends_with("dBFS  Note")) << inline_lines[0];
  EXPECT_TRUE(inline_lines[3].ends_with("-30  level -18 dB")) << inline_lines[3];
  EXPECT_TRUE(inline_lines[6].ends_with("   -12  4 false presses, at ceiling"));
  const std::string text =
      host::results::history_text(read.records, HistoryStyle{}, read.conditions);
  const auto lines = lines_of(text);
  EXPECT_TRUE(lines[0].ends_with("dBFS")) << lines[0];
  EXPECT_TRUE(lines[3].ends_with("   -30")) << lines[3];
  EXPECT_EQ(lines[4], "    level -18 dB");
  EXPECT_EQ(lines[9], "    4 false presses, at ceiling");
  const auto table_end = std::find(lines.begin(), lines.end(), "");
  EXPECT_TRUE(std::all_of(lines.begin(), table_end, [](const auto& l) { return l.size() <= 80; }))
      << text;
  // In the chart, the three untrusted results are columns of question marks;
  // the first of them reaches the top band.
  const auto legend = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("?: not trusted") != std::string::npos;
  });
  ASSERT_NE(legend, lines.end()) << text;
  const auto top = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("22000 |"); });
  ASSERT_NE(top, lines.end()) << text;
  EXPECT_EQ(*top, "22000 |          ?") << text;
}

// Old lines, without the columns: the volume is not known, and those lines
// are compared with each other as before.
TEST(HistoryTest, LinesWithoutTheNewColumnsAreComparedAmongThemselves) {
  const std::vector<ResultRow> records{result("Ann", "both", 15000), result("Ann", "both", 13000)};
  host::results::RecordConditions played;
  played.volume_db = "-6";
  const auto seen = host::results::assess(records, {{}, played});
  EXPECT_EQ(seen[1].drop, 0);
  EXPECT_EQ(seen[1].note, "volume unknown before");
  EXPECT_EQ(host::results::assess(records, {})[1].drop, 2000);
}

}  // namespace
