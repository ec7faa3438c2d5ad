// Reading a results file that may have been cut off, edited or joined
// with another: every line that holds a whole record is kept.

#include <array>
#include <optional>

#include "host/record/csv.h"
#include "host/record/results_file.h"

namespace host::record {

namespace {

constexpr std::size_t kColumnCount = std::size(kColumns);
constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// Where each of the writer's columns stands in a line, or kAbsent.
struct ColumnMap {
  std::array<std::size_t, kColumnCount> at{};
  std::size_t width = kColumnCount;  // fields in a line
};

ColumnMap writer_order() {
  ColumnMap map;
  for (std::size_t i = 0; i < kColumnCount; ++i) map.at[i] = i;
  return map;
}

// A header names the time and the limit; any other line holds a limit in
// hertz where the header has its name, so it is never taken for one.
std::optional<ColumnMap> header_map(const std::vector<std::string>& fields) {
  ColumnMap map;
  map.at.fill(kAbsent);
  map.width = fields.size();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      if (fields[f] == kColumns[c] && map.at[c] == kAbsent) map.at[c] = f;
    }
  }
  if (map.at[0] == kAbsent || map.at[3] == kAbsent) return std::nullopt;
  return map;
}

bool whole_hertz(const std::string& s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<ResultRecord> record_of(const std::vector<std::string>& fields,
                                      const ColumnMap& header) {
  const ColumnMap map = fields.size() == header.width ? header : writer_order();
  if (fields.size() != map.width) return std::nullopt;
  std::array<std::string, kColumnCount> v;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    if (map.at[c] != kAbsent) v[c] = fields[map.at[c]];
  }
  if (v[0].empty() || !whole_hertz(v[3])) return std::nullopt;
  return ResultRecord{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

bool blank(const CsvRecord& r) {
  return r.fields.size() == 1 && r.fields[0].empty();
}

}  // namespace

ResultsRead parse_results(std::string_view text) {
  ResultsRead read;
  ColumnMap columns = writer_order();
  std::size_t at = 0;
  while (at < text.size()) {
    const CsvRecord r = read_csv_record(text, at);
    std::optional<ResultRecord> record;
    if (r.well_formed && !blank(r)) record = record_of(r.fields, columns);
    if (record) {
      read.records.push_back(std::move(*record));
    } else if (const auto header = r.well_formed ? header_map(r.fields) : std::nullopt) {
      columns = *header;
    } else if (!blank(r)) {
      // A damaged record may have swallowed the lines after its first one:
      // they are read again on their own.
      ++read.unreadable;
      at = r.next_line;
      continue;
    }
    at = r.end;
  }
  return read;
}

}  // namespace host::record
