/*
 * Turns a list of result records into the text of a history: a table with one row per record, then
 * a chart for each pair of name and ear. history_text first works out the drops, one per record at
 * the same index, and hands them to both halves, so a fall marked in the table is the same one the
 * chart gets. The table is built in two passes, since the column widths depend on all the rows.
 * Nothing is kept between calls.
 */
#include "host/record/history.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "host/record/history_format.h"

namespace host::record {

namespace {

constexpr std::size_t kColumnsShown = 9;
// The order here is the order of the cells in row_of and of the three arrays below; a new column
// must go into all of them at the same place.
enum Column : std::size_t { kNumber, kTime, kName, kEar, kLimit, kDrop, kOutput, kRate, kLevel };
constexpr std::array<const char*, kColumnsShown> kHeadings{
    "#", "Time", "Name", "Ear", "Limit Hz", "Drop Hz", "Output", "Rate Hz", "dBFS"};
constexpr std::array<bool, kColumnsShown> kRightAligned{true, false, false, false, true,
                                                        true, false, true,  true};
constexpr std::array<std::size_t, kColumnsShown> kWidest{6, 25, 20, 6, 8, 8, 16, 8, 6};
// The name and the output give way, down to this, to keep the table in the width.
constexpr std::size_t kNarrowest = 8;

using Row = std::array<std::string, kColumnsShown>;
using Widths = std::array<std::size_t, kColumnsShown>;

// Takes a copy, so sorting leaves the caller's list in its order. The list must not be empty. An
// even count gives the mean of the middle two: 12000 and 12500 give 12250.
double median(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return (values[mid - 1] + values[mid]) / 2.0;
}

// "2026-12-22 10:44" for an ISO 8601 time, else the text as it may be shown.
std::string time_shown(const std::string& time, bool utf8) {
  // The length test comes first, so the positions read after it exist.
  const bool iso = time.size() >= 16 && time[4] == '-' && time[10] == 'T' && time[13] == ':';
  return shown(iso ? time.substr(0, 10) + " " + time.substr(11, 5) : time, utf8);
}

Row row_of(std::size_t number, const ResultRecord& r, int drop, bool utf8) {
  return {std::to_string(number),
          time_shown(r.time, utf8),
          shown(r.name, utf8),
          shown(r.ear, utf8),
          r.limit_hz,
          drop > 0 ? std::to_string(drop) : "",
          shown(r.output, utf8),
          shown(r.rate_hz, utf8),
          shown(r.level_dbfs, utf8)};
}

// Each column as wide as its widest cell, within its bound; then the name
// and the output narrowed, the wider first, until the table fits.
Widths widths_for(const std::vector<Row>& rows, std::size_t width) {
  Widths w{};
  // Two spaces between neighbouring columns: 16 for nine columns.
  std::size_t total = 2 * (kColumnsShown - 1);
  for (std::size_t c = 0; c < kColumnsShown; ++c) {
    w[c] = width_of(kHeadings[c]);
    for (const Row& row : rows) w[c] = std::max(w[c], std::min(width_of(row[c]), kWidest[c]));
    total += w[c];
  }
  // Widths of 20 and 16 shrink to 16 and 16, then by turns, the name first on a tie. With both at
  // 8 the loop ends, even if the table is still too wide.
  for (; total > width && std::max(w[kName], w[kOutput]) > kNarrowest; --total) {
    --w[w[kName] >= w[kOutput] ? kName : kOutput];
  }
  return w;
}

std::string line_of(const Row& row, const Widths& widths, bool utf8, const HistoryStyle& style) {
  std::string line;
  for (std::size_t c = 0; c < kColumnsShown; ++c) {
    const std::string cell = fitted(row[c], widths[c], utf8);
    line += c ? "  " : "";
    // Padding comes before colour, so it is measured on the bare text.
    const std::string padded =
        kRightAligned[c] ? pad_left(cell, widths[c]) : pad_right(cell, widths[c]);
    line += c == kDrop && !cell.empty() ? red(padded, style) : padded;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string table(const std::vector<ResultRecord>& records, const std::vector<int>& drops,
                  const HistoryStyle& style) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    rows.push_back(row_of(i + 1, records[i], drops[i], style.utf8));
  }
  // A negative width counts as 0; cast as it stands, it would become a huge number and nothing
  // would be narrowed.
  const Widths widths = widths_for(rows, static_cast<std::size_t>(std::max(style.width, 0)));
  Row headings;
  std::copy(kHeadings.begin(), kHeadings.end(), headings.begin());
  // Without this the "Drop Hz" heading, a non-empty cell in the drop column, would turn red.
  HistoryStyle plain = style;
  plain.colour = false;
  std::string text = bold(line_of(headings, widths, style.utf8, plain), style) + "\n";
  for (const Row& row : rows) text += line_of(row, widths, style.utf8, style) + "\n";
  return text;
}

std::string ear_words(const std::string& ear, bool utf8) {
  if (ear == "both") return "both ears";
  if (ear == "left" || ear == "right") return ear + " ear";
  return "ear " + shown(ear, utf8);
}

// The charts of each name and ear, in the order in which each first shows.
std::string charts(const std::vector<ResultRecord>& records, const std::vector<int>& drops,
                   const HistoryStyle& style) {
  std::vector<std::pair<std::string, std::string>> order;
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> series;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto key = std::make_pair(records[i].name, records[i].ear);
    // An empty list means the key is new. The map sorts its keys, so the order of first showing is
    // kept apart.
    if (series[key].empty()) order.push_back(key);
    series[key].push_back(i);
  }
  std::string text;
  for (const auto& key : order) {
    ChartSeries chart;
    for (std::size_t i : series[key]) {
      chart.limits.push_back(limit_of(records[i]));
      chart.drops.push_back(drops[i]);
      chart.dates.push_back(date_of(records[i].time, style.utf8));
    }
    const std::string title = fitted(shown(key.first, style.utf8), 40, style.utf8) + ", " +
                              ear_words(key.second, style.utf8);
    text += "\n" + limit_chart(title, chart, style);
  }
  return text;
}

}  // namespace

// Compares each result only with earlier ones of the same name and ear, so the records' order
// matters. After 12000 and 13000, a limit of 9000 lies 3500 below the median. A first result, or a
// fall of no more than kDropHz, leaves 0, which the table shows as a blank.
std::vector<int> drops_below_median(const std::vector<ResultRecord>& records) {
  std::vector<int> drops(records.size(), 0);
  std::map<std::pair<std::string, std::string>, std::vector<int>> earlier;
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto& before = earlier[{records[i].name, records[i].ear}];
    const int limit = limit_of(records[i]);
    if (!before.empty()) {
      const double below = median(before) - limit;
      if (below > kDropHz) drops[i] = static_cast<int>(std::lround(below));
    }
    // Added after the comparison, so a result never weighs in its own median; a dropped one still
    // counts for those that follow.
    before.push_back(limit);
  }
  return drops;
}

std::string history_text(const std::vector<ResultRecord>& records, const HistoryStyle& style) {
  const std::vector<int> drops = drops_below_median(records);
  return table(records, drops, style) + charts(records, drops, style);
}

}  // namespace host::record
