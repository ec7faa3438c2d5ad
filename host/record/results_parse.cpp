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

// The first columns of the writer's order were once all it wrote: a line
// of that many fields is read in that order too, under any header.
constexpr std::size_t kFirstColumnCount = 7;

ColumnMap writer_order(std::size_t width = kColumnCount) {
  ColumnMap map;
  map.at.fill(kAbsent);
  for (std::size_t i = 0; i < width; ++i) map.at[i] = i;
  map.width = width;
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
  const ColumnMap map = fields.size() == header.width        ? header
                        : fields.size() == kFirstColumnCount ? writer_order(kFirstColumnCount)
                                                             : writer_order();
  if (fields.size() != map.width) return std::nullopt;
  std::array<std::string, kColumnCount> v;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    if (map.at[c] != kAbsent) v[c] = fields[map.at[c]];
  }
  if (v[0].empty() || !whole_hertz(v[3])) return std::nullopt;
  return ResultRecord{v[0], v[1], v[2], v[3],  v[4],  v[5], v[6],
                      v[7], v[8], v[9], v[10], v[11], v[12]};
}

bool is_current(const ColumnMap& map) {
  if (map.width != kColumnCount) return false;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    if (map.at[c] != c) return false;
  }
  return true;
}

bool blank(const CsvRecord& r) {
  return r.fields.size() == 1 && r.fields[0].empty();
}

// Reads every record, calling `header` with each header line's columns.
template <typename OnHeader>
ResultsRead read_all(std::string_view text, OnHeader header_seen) {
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
      header_seen(columns);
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

}  // namespace

ResultsRead parse_results(std::string_view text) {
  return read_all(text, [](const ColumnMap&) {});
}

bool ends_under_current_header(std::string_view text) {
  bool current = true;
  read_all(text, [&](const ColumnMap& columns) { current = is_current(columns); });
  return current;
}

}  // namespace host::record
