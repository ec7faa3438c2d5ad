// Reading a results file that may have been cut off, edited or joined
// with another: every line that holds a whole record is kept.

#include <array>
#include <optional>

#include "host/record/csv.h"
#include "host/record/results_file.h"

namespace host::record {

namespace {

constexpr std::size_t kColumnCount = std::size(kColumns);
constexpr std::size_t kConditionCount = std::size(kConditionColumns);
constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// Where each of the writer's columns, and each column of the conditions,
// stands in a line, or kAbsent.
struct ColumnMap {
  std::array<std::size_t, kColumnCount> at{};
  std::array<std::size_t, kConditionCount> condition_at{};
  std::size_t width = kColumnCount;  // fields in a line
};

// Where `name` stands among `names`, or kAbsent.
template <typename Names>
std::size_t position_of(const Names& names, std::string_view name) {
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (names[i] == name) return i;
  }
  return kAbsent;
}

ColumnMap writer_order() {
  ColumnMap map;
  for (std::size_t i = 0; i < kColumnCount; ++i) map.at[i] = i;
  for (std::size_t c = 0; c < kConditionCount; ++c) {
    map.condition_at[c] = position_of(kColumns, kConditionColumns[c]);
  }
  return map;
}

// A header names the time and the limit; any other line holds a limit in
// hertz where the header has its name, so it is never taken for one.
std::optional<ColumnMap> header_map(const std::vector<std::string>& fields) {
  ColumnMap map;
  map.width = fields.size();
  for (std::size_t c = 0; c < kColumnCount; ++c) map.at[c] = position_of(fields, kColumns[c]);
  for (std::size_t c = 0; c < kConditionCount; ++c) {
    map.condition_at[c] = position_of(fields, kConditionColumns[c]);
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

std::string field_at(const std::vector<std::string>& fields, std::size_t at) {
  return at == kAbsent ? std::string() : fields[at];
}

RecordConditions conditions_of(const std::vector<std::string>& fields, const ColumnMap& map) {
  const auto& at = map.condition_at;
  return {field_at(fields, at[0]), field_at(fields, at[1]), field_at(fields, at[2]),
          field_at(fields, at[3]), field_at(fields, at[4])};
}

// The map that a line of these fields follows: the header's, or, for a line
// of another width, the writer's order.
const ColumnMap& map_for(const std::vector<std::string>& fields, const ColumnMap& header) {
  static const ColumnMap writer = writer_order();
  return fields.size() == header.width ? header : writer;
}

// Every map names the time and the limit, so a line of its width has both.
bool readable(const std::vector<std::string>& fields, const ColumnMap& map) {
  return fields.size() == map.width && !fields[map.at[0]].empty() && whole_hertz(fields[map.at[3]]);
}

// The fields of a readable line go into its record; other lines keep them.
ResultRecord record_of(std::vector<std::string>& fields, const ColumnMap& map) {
  std::array<std::string, kColumnCount> v;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    if (map.at[c] != kAbsent) v[c] = std::move(fields[map.at[c]]);
  }
  return ResultRecord{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

bool blank(const CsvRecord& r) {
  return r.fields.size() == 1 && r.fields[0].empty();
}

}  // namespace

int for_each_result(std::string_view text, const ResultVisitor& visit) {
  int unreadable = 0;
  ColumnMap columns = writer_order();
  std::size_t at = 0;
  while (at < text.size()) {
    CsvRecord r = read_csv_record(text, at);
    const ColumnMap& map = map_for(r.fields, columns);
    if (r.well_formed && !blank(r) && readable(r.fields, map)) {
      const RecordConditions conditions = conditions_of(r.fields, map);
      visit(record_of(r.fields, map), conditions);
    } else if (const auto header = r.well_formed ? header_map(r.fields) : std::nullopt) {
      columns = *header;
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

ResultsRead parse_results(std::string_view text) {
  ResultsRead read;
  read.unreadable =
      for_each_result(text, [&read](const ResultRecord& r, const RecordConditions& c) {
        read.records.push_back(r);
        read.conditions.push_back(c);
      });
  return read;
}

}  // namespace host::record
