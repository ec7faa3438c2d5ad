#include "app/cli/results_writer.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "console/key_codes.h"
#include "host/code_page/cp437.h"
#include "host/results/results_file.h"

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

std::string decibel_text(double db, int places) {
  if (std::isinf(db)) return db < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, db);
  const std::string shown = text;
  if (shown[0] == '-' && shown.find_first_not_of("-0.") == std::string::npos)
    return shown.substr(1);
  return shown;
}

std::string volume_text(double db) {
  return decibel_text(db, 2);
}

ResultsWriter::ResultsWriter(std::optional<host::results::ResultsPlace> place,
                             ResultContext context, Clock clock)
    : place_(std::move(place)), context_(std::move(context)), clock_(std::move(clock)) {}

void ResultsWriter::add(const lifecycle::TestResult& result) {
  std::string error;
  try {
    pending_.push_back(row_of(result));
  } catch (const std::exception& e) {
    error = not_recorded(e);
  }
  if (failure_.empty()) failure_ = error;
}

host::results::ResultRow ResultsWriter::row_of(const lifecycle::TestResult& result) const {
  host::results::ResultRow r;
  r.time = clock_();
  r.name = utf8_of(result.first_name);
  r.ear = ear_name(context_.ear);
  r.limit_hz = result.limit;
  const PlayedOutput played = played_ ? played_() : PlayedOutput{context_.output, context_.rate_hz};
  r.output = played.output;
  r.rate_hz = played.rate_hz > 0 ? std::to_string(played.rate_hz) : "";
  r.level_dbfs = level_text(context_.level_dbfs);
  r.ceiling_hz = result.ceiling_hz > 0 ? std::to_string(result.ceiling_hz) : "";
  r.false_presses = std::to_string(result.false_presses);
  r.procedure = result.careful ? "careful" : "described";
  r.seed = result.careful ? std::to_string(result.seed) : "";
  r.output_changed = result.output_changed ? "1" : "0";
  return r;
}

void ResultsWriter::write_pending() {
  for (host::results::ResultRow& r : pending_) {
    std::string error;
    try {
      // The volume is asked once the result is on the screen, as the file
      // is written, so that neither holds the result line back.
      if (const auto db = volume_ ? volume_() : std::nullopt) r.volume_db = volume_text(*db);
      error = host::results::append_result(place_, r);
    } catch (const std::exception& e) {  // the host's idle must go on
      error = not_recorded(e);
    }
    if (failure_.empty()) failure_ = error;
  }
  pending_.clear();
}

lifecycle::ResultObserver ResultsWriter::observer() {
  return [this](const lifecycle::TestResult& result) { add(result); };
}

}  // namespace app
