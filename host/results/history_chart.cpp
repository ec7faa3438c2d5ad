// The chart of one name and ear: a row for each band of hertz, highest at
// the top, and a bar for each result, up to the band of its limit.

#include <algorithm>
#include <array>

#include "host/results/history_format.h"

namespace host::results {

namespace {

constexpr int kMostRows = 10;
// Must stay in ascending order, since band_for takes the first that fits.
constexpr std::array<int, 7> kBands{125, 250, 500, 1000, 2000, 5000, 10000};
constexpr std::size_t kLabelWidth = 6;  // "30000 "

// The narrowest band that keeps the chart within its rows.
int band_for(int lowest, int highest) {
  for (int band : kBands) {
    // The rows run from lowest / band to highest / band, both included, so a difference under 10
    // means ten rows at most. For 12000 to 16000, 250 gives 64 - 48 = 16, too many; 500 gives 32 -
    // 24 = 8, so nine rows.
    if (highest / band - lowest / band < kMostRows) return band;
  }
  // A wider spread still gets the widest band and more rows: 0 to 150000 takes 16.
  return kBands.back();
}

// A result that is not trusted shows as a column of question marks.
std::string bar_cell(bool filled, bool dropped, bool marked, const HistoryStyle& style) {
  // Each cell is two columns wide, filled or not, to keep the bars in line.
  if (!filled) return "  ";
  if (marked) return "? ";
  // Without colour a drop needs a glyph of its own.
  const std::string glyph = dropped && !style.colour ? "!" : style.utf8 ? "\u2588" : "#";
  return (dropped ? red(glyph, style) : glyph) + " ";
}

std::string band_row(int row, int band, const ChartSeries& s, std::size_t from,
                     const HistoryStyle& style) {
  std::string line =
      pad_left(std::to_string(row * band), kLabelWidth - 1) + " " + (style.utf8 ? "\u2502" : "|");
  for (std::size_t i = from; i < s.limits.size(); ++i) {
    // Whole bands are compared: with a band of 500, a limit of 15800 is in band 31 and fills the
    // row labelled 15500 and those below.
    line += bar_cell(s.limits[i] / band >= row, s.drops[i] > 0, s.marked[i], style);
  }
  while (line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string axis(std::size_t columns, const HistoryStyle& style) {
  std::string line = std::string(kLabelWidth, ' ') + (style.utf8 ? "\u2514" : "+");
  for (std::size_t i = 0; i < 2 * columns; ++i) line += style.utf8 ? "\u2500" : "-";
  return line + "\n";
}

std::string legend(const ChartSeries& s, std::size_t from, const HistoryStyle& style) {
  const std::string indent(kLabelWidth + 1, ' ');
  std::string text = indent + s.dates[from];
  if (s.dates.back() != s.dates[from]) text += " to " + s.dates.back();
  text += "\n";
  // Only results on the chart count, so a mark is not explained when its result has scrolled off.
  const auto first = static_cast<long>(from);
  if (std::any_of(s.drops.begin() + first, s.drops.end(), [](int d) { return d > 0; })) {
    text += indent + red(style.colour ? "red" : "!", style) + ": more than " +
            std::to_string(kDropHz) + " Hz below the median of the earlier results\n";
  }
  if (std::any_of(s.marked.begin() + first, s.marked.end(), [](bool m) { return m; })) {
    text += indent + "?: not trusted, compared with nothing (see the Note column)\n";
  }
  return text;
}

}  // namespace

// A width of 80 gives 71 / 2 = 35 results. The floor of 2 leaves room for one even in a tiny
// width; with none, the chart would have no lowest or highest limit to read.
std::size_t chart_room(const HistoryStyle& style) {
  return static_cast<std::size_t>(std::max(style.width - 9, 2)) / 2;
}

// The series must hold at least one result, and its lists must be equally long.
std::string limit_chart(const std::string& title, const ChartSeries& s, const HistoryStyle& style) {
  const std::size_t room = chart_room(style);
  const std::size_t from = s.limits.size() > room ? s.limits.size() - room : 0;
  // The total also counts results that Charts has already discarded, so the heading can say "the
  // last 35 of 200".
  const std::size_t total = std::max(s.total, s.limits.size());
  std::string heading = title + ": the limit in Hz, one column per result";
  if (total > s.limits.size() - from) {
    heading += " (the last " + std::to_string(s.limits.size() - from) + " of " +
               std::to_string(total) + ")";
  }
  std::string text = bold(heading, style) + "\n";
  // Taken over the shown results alone, so older ones don't stretch the scale.
  const auto [low, high] =
      std::minmax_element(s.limits.begin() + static_cast<long>(from), s.limits.end());
  const int band = band_for(*low, *high);
  for (int row = *high / band; row >= *low / band; --row)
    text += band_row(row, band, s, from, style);
  return text + axis(s.limits.size() - from, style) + legend(s, from, style);
}

}  // namespace host::results
