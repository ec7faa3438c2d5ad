#pragma once
// The history of recorded results: a table of the records and, for each
// name and ear, a chart of the limit over the results, with drops flagged.

#include <string>
#include <vector>

#include "host/record/results_file.h"

namespace host::record {

struct HistoryStyle {
  bool colour = false;  // bold headings, drops in red
  bool utf8 = false;    // characters beyond ASCII may be written
  int width = 80;       // the columns the chart may fill
};

// A drop is a limit more than this far below the median of the same name's
// earlier results for the same ear.
inline constexpr int kDropHz = 1000;

// For each record, how far its limit lies below the median of the earlier
// records of its name and ear when that is a drop; otherwise 0.
std::vector<int> drops_below_median(const std::vector<ResultRecord>& records);

// The table, then a chart for each name and ear in order of first showing.
std::string history_text(const std::vector<ResultRecord>& records, const HistoryStyle& style);

}  // namespace host::record
