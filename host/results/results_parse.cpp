// Reading a results file that may have been cut off, edited or joined
// with another: every line that holds a whole record is kept.

#include <array>
#include <optional>

#include "host/results/csv.h"
#include "host/results/results_file.h"

namespace host::results {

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

// Where `name` stands among `names`, or kAbsent.
std::size_t position_of(const std::vector<std::string>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return kAbsent;
}

// A header names the time and the limit; any other line holds a limit in
// hertz where the header has its name, so it is never taken for one.
std::optional<ColumnMap> header_map(const std::vector<std::string>& fields) {
  ColumnMap map;
  map.width = fields.size();
  for (std::size_t c = 0; c < kColumnCount; ++c) map.at[c] = position_of(fields, kColumns[c]);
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

// The map that a line of these fields follows: the header's, or, for a line
// of another width, the writer's order (its first columns, or all of them).
const ColumnMap& map_for(const std::vector<std::string>& fields, const ColumnMap& header) {
  static const ColumnMap writer = writer_order();
  static const ColumnMap first = writer_order(kFirstColumnCount);
  if (fields.size() == header.width) return header;
  return fields.size() == kFirstColumnCount ? first : writer;
}

// Every map names the time and the limit, so a line of its width has both.
bool readable(const std::vector<std::string>& fields, const ColumnMap& map) {
  return fields.size() == map.width && !fields[map.at[0]].empty() && whole_hertz(fields[map.at[3]]);
}

// The fields of a readable line go into its record; other lines keep them.
ResultRow record_of(std::vector<std::string>& fields, const ColumnMap& map) {
  std::array<std::string, kColumnCount> v;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    if (map.at[c] != kAbsent) v[c] = std::move(fields[map.at[c]]);
  }
  return ResultRow{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]};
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

// Hands every readable record to `visit` and each header line's columns
// to `header_seen`; returns the number of lines that could not be read.
template <typename OnRecord, typename OnHeader>
int read_all(std::string_view text, OnRecord visit, OnHeader header_seen) {
  int unreadable = 0;
  ColumnMap columns = writer_order();
  std::size_t at = 0;
  while (at < text.size()) {
    CsvRecord r = read_csv_record(text, at);
    const ColumnMap& map = map_for(r.fields, columns);
    if (r.well_formed && !blank(r) && readable(r.fields, map)) {
      visit(record_of(r.fields, map));
    } else if (const auto header = r.well_formed ? header_map(r.fields) : std::nullopt) {
      columns = *header;
      header_seen(columns);
    } else if (!blank(r)) {
      // A damaged record may have swallowed the lines after its first one:
      // they are read again on their own.
      ++unreadable;
      at = r.next_line;
      continue;
    }
    at = r.end;
  }
  return unreadable;
}

}  // namespace

RecordConditions conditions_of(const ResultRow& r) {
  return {r.volume_db, r.ceiling_hz, r.false_presses, r.procedure, r.output_changed};
}

int for_each_result(std::string_view text, const ResultVisitor& visit) {
  return read_all(
      text, [&visit](const ResultRow& r) { visit(r, conditions_of(r)); }, [](const ColumnMap&) {});
}

ResultsRead parse_results(std::string_view text) {
  ResultsRead read;
  read.unreadable = read_all(
      text,
      [&read](ResultRow&& r) {
        read.conditions.push_back(conditions_of(r));
        read.records.push_back(std::move(r));
      },
      [](const ColumnMap&) {});
  return read;
}

bool ends_under_current_header(std::string_view text) {
  bool current = true;
  read_all(
      text, [](const ResultRow&) {},
      [&current](const ColumnMap& columns) { current = is_current(columns); });
  return current;
}

}  // namespace host::results
