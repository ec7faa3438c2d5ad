#pragma once
// Text helpers of the history: what a stored text looks like on the screen,
// and its width there.

#include <string>
#include <string_view>
#include <vector>

#include "host/results/history.h"

namespace host::results {

// `s` as it may be written: a control character, a broken UTF-8 sequence,
// and without UTF-8 any character beyond ASCII, become '?'.
std::string shown(std::string_view s, bool utf8);
// Columns taken by shown text: one per character.
std::size_t width_of(std::string_view shown_text);
// Shown text cut to `width` columns, ending with an ellipsis when cut.
std::string fitted(std::string_view shown_text, std::size_t width, bool utf8);
// Padded with spaces to `width` columns, on the right or on the left.
std::string pad_right(std::string_view shown_text, std::size_t width);
std::string pad_left(std::string_view shown_text, std::size_t width);
// In bold, or in red, when the style has colour.
std::string bold(const std::string& s, const HistoryStyle& style);
std::string red(const std::string& s, const HistoryStyle& style);
// The limit in hertz of a record that parse_results accepted.
int limit_of(const ResultRow& r);
// The date of an ISO 8601 time, or the shown text when it is not one.
std::string date_of(const std::string& time, bool utf8);

// The chart of one name and ear, from the limits, drops and dates of its
// last records, as many as chart_room allows; `total` counts them all.
struct ChartSeries {
  std::vector<int> limits;
  std::vector<int> drops;
  std::vector<std::string> dates;
  std::vector<bool> marked;  // not trusted, so compared with nothing
  std::size_t total = 0;
};
// The results a chart shows, one column of two characters each.
std::size_t chart_room(const HistoryStyle& style);
std::string limit_chart(const std::string& title, const ChartSeries& series,
                        const HistoryStyle& style);

}  // namespace host::results
