#pragma once
// The page's results: each result as a line of the results file,
// in its columns, which the page keeps in its own storage (page.js); and
// the history of those lines as --history shows it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

namespace app {

// What the page knows of a result.
struct WebResult {
  std::string time;  // ISO 8601 with offset
  core::Text first_name;
  std::string limit;       // as the result line shows it
  int rate_hz = 0;         // the audio context's rate; 0 when none ran
  int ceiling_hz = 0;      // the highest pitch the page can sound; 0 when not known
  int false_presses = 0;   // keys for tones that could not sound or silent intervals
  bool careful = false;    // the careful procedure, not the described one
  std::uint64_t seed = 0;  // the careful procedure's random choices
};

// The results file's header line and one result's line, each ending in a
// line break. Columns the page knows nothing of stay empty.
std::string web_results_header();
std::string web_result_line(const WebResult& result);

// The table and charts of the stored lines, in UTF-8 without colour, at
// the screen's 80 columns; with one sentence after them when lines could
// not be read.
std::string web_history(std::string_view stored);

}  // namespace app
