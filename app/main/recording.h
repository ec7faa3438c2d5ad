#pragma once
// The record of the results of one run, appended to the results file as
// each result line is shown.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main/options.h"
#include "core/text.h"
#include "host/record/results_file.h"
#include "lifecycle/services.h"

namespace app {

// What each record holds besides the result: the run's choices and the
// sound output it played on.
struct RecordContext {
  Ear ear = Ear::Both;
  double level_dbfs = -12;
  std::string output;
  int rate_hz = 0;
};

class ResultRecorder {
 public:
  // The time of a record, ISO 8601 with offset.
  using Clock = std::function<std::string()>;

  // No place: no home is known, which the first record's failure says.
  ResultRecorder(std::optional<host::record::ResultsPlace> place, RecordContext context,
                 Clock clock);

  // Keeps one record to be written: the name as the result line showed it
  // (code page 437 to UTF-8) and the limit as shown.
  void record(const core::Text& first_name, std::string_view limit);
  // Appends the records kept so far; the host calls it once the screen
  // shows the result, so that nothing about the file can hold the result
  // back. A failure costs the run nothing; it is kept to be told.
  void write_pending();
  // An observer for the program that calls record.
  lifecycle::ResultObserver observer();
  // The first failure, one sentence, or empty.
  const std::string& failure() const { return failure_; }

 private:
  std::optional<host::record::ResultsPlace> place_;
  RecordContext context_;
  Clock clock_;
  std::vector<host::record::ResultRecord> pending_;
  std::string failure_;
};

}  // namespace app
