/*
 * Keeps the results of a run in memory and appends them to the results file in a separate, later
 * step. record() builds the finished row, and write_pending() writes the rows in order and empties
 * the list. Both turn a std::exception into a sentence instead of letting it out, and share
 * failure_, where the first sentence stays.
 */
#include "app/main/recording.h"

#include <exception>
#include <utility>

#include "console/key_codes.h"
#include "host/record/results_file.h"
#include "host/terminal/cp437.h"

namespace app {

namespace {

// The name as the result line shows it: code 7 (Ctrl-G) rings the bell
// there and takes no cell, so it is not in the record either.
std::string utf8_of(const core::Text& text) {
  std::string out;
  for (std::size_t i = 0; i < text.length(); ++i) {
    if (text[i] == console::code::kBell) continue;
    host::append_utf8(out, host::cp437_to_unicode(text[i]));
  }
  return out;
}

std::string not_recorded(const std::exception& e) {
  return std::string("the result was not recorded: ") + e.what() + ".";
}

}  // namespace

ResultRecorder::ResultRecorder(std::optional<host::record::ResultsPlace> place,
                               RecordContext context, Clock clock)
    : place_(std::move(place)), context_(std::move(context)), clock_(std::move(clock)) {}

void ResultRecorder::record(const core::Text& first_name, std::string_view limit) {
  std::string error;
  try {
    // The time is taken now, not when the row is written. A rate of 0 leaves its field empty.
    const host::record::ResultRecord r{clock_(),
                                       utf8_of(first_name),
                                       ear_name(context_.ear),
                                       std::string(limit),
                                       context_.output,
                                       context_.rate_hz > 0 ? std::to_string(context_.rate_hz) : "",
                                       level_text(context_.level_dbfs)};
    pending_.push_back(r);
  } catch (const std::exception& e) {
    error = not_recorded(e);
  }
  // After a success error is empty, so this assignment changes nothing.
  if (failure_.empty()) failure_ = error;
}

void ResultRecorder::write_pending() {
  for (const host::record::ResultRecord& r : pending_) {
    std::string error;
    try {
      error = host::record::append_result(place_, r);
    } catch (const std::exception& e) {  // the host's idle must go on
      error = not_recorded(e);
    }
    if (failure_.empty()) failure_ = error;
  }
  // Rows that failed are dropped too; they are not tried again.
  pending_.clear();
}

lifecycle::ResultObserver ResultRecorder::observer() {
  // The observer holds a bare pointer to this recorder, which must outlive it and stay in place.
  return [this](const core::Text& name, std::string_view limit) { record(name, limit); };
}

}  // namespace app
