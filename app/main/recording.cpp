#include "app/main/recording.h"

#include <exception>
#include <utility>

#include "host/record/results_file.h"
#include "host/terminal/cp437.h"

namespace app {

namespace {

std::string utf8_of(const core::Text& text) {
  std::string out;
  for (std::size_t i = 0; i < text.length(); ++i) {
    host::append_utf8(out, host::cp437_to_unicode(text[i]));
  }
  return out;
}

}  // namespace

ResultRecorder::ResultRecorder(std::string path, RecordContext context, Clock clock)
    : path_(std::move(path)), context_(std::move(context)), clock_(std::move(clock)) {}

void ResultRecorder::record(const lifecycle::TestResult& result) {
  std::string error;
  try {
    const host::record::ResultRecord r{clock_(),
                                       utf8_of(result.first_name),
                                       ear_name(context_.ear),
                                       result.limit,
                                       context_.output,
                                       context_.rate_hz > 0 ? std::to_string(context_.rate_hz) : "",
                                       level_text(context_.level_dbfs)};
    error = host::record::append_result(path_, r);
  } catch (const std::exception& e) {
    error = std::string("the result was not recorded: ") + e.what() + ".";
  }
  if (failure_.empty()) failure_ = error;
}

lifecycle::ResultObserver ResultRecorder::observer() {
  return [this](const lifecycle::TestResult& result) { record(result); };
}

}  // namespace app
