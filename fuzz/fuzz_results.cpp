// Reads arbitrary bytes as a results file and shows its history: it never
// crashes, every record it keeps has a whole number of hertz, and the
// history in plain ASCII holds no byte beyond ASCII and no control
// character but the line break. The bytes also go through the writer as
// fields of a line, which must read back as they went in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/results/csv.h"
#include "host/results/history.h"
#include "host/results/results_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_history(std::string_view text) {
  const auto read = host::results::parse_results(text);
  for (const auto& r : read.records) {
    check(!r.limit_hz.empty() && r.limit_hz.find_first_not_of("0123456789") == std::string::npos);
  }
  host::results::HistoryStyle style;
  style.width = 40;
  for (unsigned char c : host::results::history_text(read.records, style)) {
    check(c == '\n' || (c >= 0x20 && c < 0x7F));
  }
}

void check_round_trip(std::string_view text) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find('|', at), text.size());
    fields.emplace_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  const std::string line = host::results::csv_line(fields);
  const auto back = host::results::read_csv_record(line, 0);
  check(back.well_formed && back.fields == fields && back.end == line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_history(text);
  check_round_trip(text);
  return 0;
}
