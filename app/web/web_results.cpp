/*
 * Writes a result as one CSV line and turns stored lines back into a history text. The header and
 * the result line both walk host::results::kColumns in order, so each value stands under its own
 * column name. Values are picked by that name, not by position, so reordering the columns needs no
 * change here.
 */
#include "app/web/web_results.h"

#include <vector>

#include "host/code_page/cp437.h"
#include "host/results/csv.h"
#include "host/results/history.h"
#include "host/results/results_file.h"
#include "host/tone/tone_renderer.h"

namespace app {

namespace {

// The page plays on the browser's own output, at the renderer's default
// peak (host::kDefaultPeak), on an output that never changes.
constexpr const char* kOutput = "browser";

// Converts from code page 437 one character at a time; a character outside ASCII takes several
// bytes.
std::string utf8_of(const core::Text& text) {
  std::string out;
  for (std::size_t i = 0; i < text.length(); ++i) {
    host::append_utf8(out, host::cp437_to_unicode(text[i]));
  }
  return out;
}

std::string field(std::string_view column, const WebResult& r) {
  if (column == "time") return r.time;
  if (column == "name") return utf8_of(r.first_name);
  if (column == "ear") return "both";
  if (column == "limit_hz") return r.limit;
  if (column == "output") return kOutput;
  // A rate of 0 becomes an empty field, not "0".
  if (column == "rate_hz") return r.rate_hz > 0 ? std::to_string(r.rate_hz) : "";
  if (column == "level_dbfs") return host::results::level_text(host::kDefaultLevelDbfs);
  if (column == "ceiling_hz") return r.ceiling_hz > 0 ? std::to_string(r.ceiling_hz) : "";
  if (column == "false_presses") return std::to_string(r.false_presses);
  if (column == "procedure") return r.careful ? "careful" : "described";
  // A careful run with seed 0 still writes "0"; the described procedure leaves the field empty.
  if (column == "seed") return r.careful ? std::to_string(r.seed) : "";
  if (column == "output_changed") return "0";
  // An unmatched column still yields a field, so later values keep their places.
  return {};
}

}  // namespace

std::string web_results_header() {
  return host::results::csv_line(std::vector<std::string>(std::begin(host::results::kColumns),
                                                          std::end(host::results::kColumns)));
}

std::string web_result_line(const WebResult& result) {
  std::vector<std::string> fields;
  for (const char* column : host::results::kColumns) fields.push_back(field(column, result));
  return host::results::csv_line(fields);
}

std::string web_history(std::string_view stored) {
  const host::results::ResultsRead read = host::results::parse_results(stored);
  host::results::HistoryStyle style;
  style.utf8 = true;
  std::string text = host::results::history_text(read.records, style);
  // A count of 1 gives "1 stored line could not be read and is left out."; 2 gives "lines" and
  // "are".
  if (read.unreadable > 0) {
    text += "\n" + std::to_string(read.unreadable) + " stored line" +
            (read.unreadable == 1 ? " " : "s ") + "could not be read and " +
            (read.unreadable == 1 ? "is" : "are") + " left out.\n";
  }
  return text;
}

}  // namespace app
