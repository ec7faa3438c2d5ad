#pragma once
// One result as the results file holds it, for tests that write records:
// the described procedure on a 48 kHz output, with no volume reported.

#include <string>

#include "host/results/results_file.h"

namespace testing_support {

inline host::results::ResultRow sample_row(std::string name = "Ann") {
  host::results::ResultRow r;
  r.time = "2026-12-22T10:44:19+01:00";
  r.name = std::move(name);
  r.ear = "both";
  r.limit_hz = "5000";
  r.output = "default";
  r.rate_hz = "48000";
  r.level_dbfs = "-12";
  r.false_presses = "0";
  r.output_changed = "0";
  return r;
}

}  // namespace testing_support
