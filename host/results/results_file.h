#pragma once
// The file of recorded results: one line per result, appended after each
// result line, read back for the history.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/results/private_file.h"

namespace host::results {

// One result, each field as the file holds it.
struct ResultRow {
  std::string time;        // ISO 8601 local time with its offset from UTC
  std::string name;        // UTF-8, as typed
  std::string ear;         // left, right or both
  std::string limit_hz;    // whole hertz, as the result line shows it
  std::string output;      // the sound output's name
  std::string rate_hz;     // its sample rate
  std::string level_dbfs;  // the tones' peak level
  // Of lines written since these columns came; empty in older lines.
  std::string volume_db;       // the output's and the stream's volume combined, as reported
  std::string ceiling_hz;      // the highest pitch the output can sound
  std::string false_presses;   // keys for tones or intervals that could not be heard
  std::string procedure;       // described or careful
  std::string seed;            // careful only: the seed of its random choices
  std::string output_changed;  // 1 when the sound output changed during the test, else 0
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// The header line's column names, in the order the writer uses.
inline constexpr const char* kColumns[] = {
    "time",      "name",       "ear",           "limit_hz",   "output",
    "rate_hz",   "level_dbfs", "volume_db",     "ceiling_hz", "false_presses",
    "procedure", "seed",       "output_changed"};

// The level as the file holds it: "-12", "-30.5".
std::string level_text(double level_dbfs);

// The record's fields in the order of kColumns.
std::vector<std::string> fields_of(const ResultRow& record);

// $XDG_DATA_HOME/quorvantelidaskope/results.csv, with ~/.local/share in
// place of XDG_DATA_HOME where that is unset, empty or not an absolute path.
// Empty when neither gives an absolute directory.
std::string results_path(const char* xdg_data_home, const char* home);
// The same from this process's environment (and the user database when
// HOME is unset).
std::string results_path();
// The path with the directory that must exist: the home, or the data home
// where that lies outside the home. Nothing where no path is known.
std::optional<ResultsPlace> results_place(const char* xdg_data_home, const char* home);
std::optional<ResultsPlace> results_place();

// Appends the record as one line, first creating the missing directories
// below the anchor (mode 0700) and the file (mode 0600) with its header
// line; a file or directory that another user could have put there or
// could change is refused. A file whose header in force names other
// columns is never rewritten: the current header line is appended first,
// so that each line stands under the header of its own columns. Returns an
// empty string, or one sentence that says what failed.
std::string append_result(const std::optional<ResultsPlace>& place, const ResultRow& record);

// Local time to the second with its offset: 2026-12-22T10:44:19+01:00.
std::string iso8601(const std::tm& local, long utc_offset_seconds);
// The wall clock's time now, in local time; the clock is only read.
std::string iso8601_now();

// What a result was played under, as far as a line says it, for the
// history to compare like with like: each field as the file holds it, empty
// where the line has no such column (lines written before there was one).
struct RecordConditions {
  std::string volume_db;       // the output's volume, in dB
  std::string ceiling_hz;      // the highest pitch the output could sound
  std::string false_presses;   // keys for tones that could not sound
  std::string procedure;       // described or careful; empty is described
  std::string output_changed;  // 1 when the output changed during the run
  friend bool operator==(const RecordConditions&, const RecordConditions&) = default;
};

// The conditions that a record's own columns say.
RecordConditions conditions_of(const ResultRow& record);

struct ResultsRead {
  std::vector<ResultRow> records;            // in the order of the file
  std::vector<RecordConditions> conditions;  // one for each record
  int unreadable = 0;                        // lines that held no readable record
};

// Reads what a results file holds. Columns are found by the header's names,
// in any order, and columns of other names are ignored; a file without a
// header is taken in the writer's order. A line that cannot be read (cut
// off, too few or too many fields, no whole number of hertz) is counted and
// stepped over; every readable line is kept.
ResultsRead parse_results(std::string_view text);
// Whether the header in force at the end of `text` (the last header line;
// the writer's order where there is none) is the writer's own.
bool ends_under_current_header(std::string_view text);

// Hands each readable record of a results file, with its conditions, to
// the visitor in the order of the file, as parse_results reads them;
// returns the number of lines that could not be read.
using ResultVisitor = std::function<void(const ResultRow&, const RecordConditions&)>;
int for_each_result(std::string_view text, const ResultVisitor& visit);

enum class ReadStatus { Read, Missing, Failed };
// Reads the whole file into `text`; on Failed, `error` is one sentence.
ReadStatus read_file(const std::string& path, std::string& text, std::string& error);

}  // namespace host::results
