#pragma once
// The record of the results of one run, appended to the results file as
// each result line is shown.

#include <functional>
#include <string>

#include "app/main/options.h"
#include "core/text.h"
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

  ResultRecorder(std::string path, RecordContext context, Clock clock);

  // Appends one record: the name as typed (code page 437 to UTF-8), the
  // limit as shown and what was played and answered. A failure costs the
  // run nothing; it is kept to be told.
  void record(const lifecycle::TestResult& result);
  // An observer for the program that calls record.
  lifecycle::ResultObserver observer();
  // The first failure, one sentence, or empty.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  RecordContext context_;
  Clock clock_;
  std::string failure_;
};

}  // namespace app
