#pragma once
// The rows of one run's results, appended to the results file as each
// result line is shown.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/options.h"
#include "core/text.h"
#include "host/results/results_file.h"
#include "host/tone/tone_renderer.h"
#include "lifecycle/services.h"

namespace app {

// The sound output a run played on, as the results file names it.
struct PlayedOutput {
  std::string output;
  int rate_hz = 0;
};

// What each row holds besides the result: the run's choices and the
// sound output it played on (unless an output source says otherwise).
struct ResultContext {
  Ear ear = Ear::Both;
  double level_dbfs = host::kDefaultLevelDbfs;
  std::string output;
  int rate_hz = 0;
};

// A figure in dB with `places` decimals, "-inf" for a muted output; one
// that rounds to zero prints as 0, without a minus, which would read as a
// loss where there is none.
std::string decibel_text(double db, int places);

// A volume in dB as the results file and the sound check write it: two
// decimals, "-inf" for a muted output.
std::string volume_text(double db);

class ResultsWriter {
 public:
  // The time of a row, ISO 8601 with offset.
  using Clock = std::function<std::string()>;

  // No place: no home is known, which the first row's failure says.
  ResultsWriter(std::optional<host::results::ResultsPlace> place, ResultContext context,
                Clock clock);

  // Keeps one row to be written: the name as the result line showed it
  // (code page 437 to UTF-8), the limit as shown and what was played and
  // answered.
  void add(const lifecycle::TestResult& result);
  // Appends the rows kept so far; the host calls it once the screen
  // shows the result, so that nothing about the file can hold the result
  // back. A failure costs the run nothing; it is kept to be told.
  void write_pending();
  // The output's volume in dB as the sound server reports it when asked,
  // or none; each row asks it afresh as it is written.
  using VolumeSource = std::function<std::optional<double>()>;
  void set_volume_source(VolumeSource source) { volume_ = std::move(source); }
  // The output that the stream plays on when a result comes, which each
  // row asks afresh in place of the context's: the server may have moved
  // the stream, or the stream opened again on a new default, since the
  // run began.
  using OutputSource = std::function<PlayedOutput()>;
  void set_output_source(OutputSource source) { played_ = std::move(source); }
  // An observer for the program that calls add.
  lifecycle::ResultObserver observer();
  // The first failure, one sentence, or empty.
  const std::string& failure() const { return failure_; }

 private:
  host::results::ResultRow row_of(const lifecycle::TestResult& result) const;

  std::optional<host::results::ResultsPlace> place_;
  ResultContext context_;
  Clock clock_;
  VolumeSource volume_;
  OutputSource played_;
  std::vector<host::results::ResultRow> pending_;
  std::string failure_;
};

}  // namespace app
