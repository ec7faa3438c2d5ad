#pragma once
// The history of recorded results: a table of the records and, for each
// name and ear, a chart of the limit over the results, with drops flagged.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/results/results_file.h"

namespace host::results {

struct HistoryStyle {
  bool colour = false;  // bold headings, drops in red
  bool utf8 = false;    // characters beyond ASCII may be written
  int width = 80;       // the columns the chart may fill
};

// A drop is a limit more than this far below the median of the earlier
// results played as it was (see assess).
inline constexpr int kDropHz = 1000;

// What the history says of one result.
struct Assessment {
  int drop = 0;         // how far its limit lies below the like median, when a drop
  std::string note;     // why it is not trusted, or how it was played unlike the last
  bool marked = false;  // not trusted, so left out of every median
};

// Each result compared with the earlier ones of the same name, ear, output
// and procedure, at the same level and a volume within 1 dB; a volume or
// level not given is like only another not given. A result with no like
// earlier one says how its level or volume differs from the last of its
// name, ear, output and procedure instead. Conditions may be fewer than
// the records: the rest are taken as not given.
std::vector<Assessment> assess(const std::vector<ResultRow>& records,
                               const std::vector<RecordConditions>& conditions);

// The same one result at a time, in the order of the file.
class Assessor {
 public:
  Assessor();
  ~Assessor();
  Assessor(const Assessor&) = delete;
  Assessor& operator=(const Assessor&) = delete;
  Assessment next(const ResultRow& r, const RecordConditions& c);

 private:
  struct Groups;
  std::unique_ptr<Groups> groups_;
};

// Hands every result, in order, to the visitor it is given; the history
// reads its results twice, so that it keeps little of each.
using ResultSource = std::function<void(const ResultVisitor&)>;
using TextSink = std::function<void(std::string_view)>;

// The table, then a chart for each name and ear in order of first showing,
// written a line at a time. Returns the results shown; with none, nothing
// is written.
std::size_t write_history(const ResultSource& source, const HistoryStyle& style,
                          const TextSink& sink);

// The same as one text, from records in memory.
std::string history_text(const std::vector<ResultRow>& records, const HistoryStyle& style,
                         const std::vector<RecordConditions>& conditions = {});

}  // namespace host::results
