// The results file: quoting, the path, appending, the time, and reading
// files that are damaged, edited or foreign.

#include "host/results/results_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "host/results/csv.h"
#include "support/temp_dir.h"

namespace {

using host::results::ResultRow;
using testing_support::file_text;
using testing_support::TempDir;

// The 13 columns in the order in which a row is written; record() below fills its fields in the
// same order.
const std::string kHeader =
    "time,name,ear,limit_hz,output,rate_hz,level_dbfs,volume_db,ceiling_hz,false_presses,"
    "procedure,seed,output_changed\n";
// The first seven of the current columns, in the same order. A line of the older kind therefore
// also reads correctly when it stands below the current header.
const std::string kOldHeader = "time,name,ear,limit_hz,output,rate_hz,level_dbfs\n";

std::string fixture(const std::string& name) {
  return file_text(std::string(QVK_FIXTURES) + "/results/" + name);
}

// A complete row in which only the name and the limit vary. The seed is empty, so a written line
// shows two commas in a row near its end.
ResultRow record(std::string name, std::string limit) {
  return {"2026-12-22T10:44:19+01:00",
          std::move(name),
          "both",
          std::move(limit),
          "default",
          "48000",
          "-12",
          "-6.02",
          "23864",
          "0",
          "described",
          "",
          "0"};
}

// The permission bits alone, without the sticky or set-id bits, or -1 when the file cannot be
// examined. A missing file thus fails a comparison instead of looking like mode 0.
int mode_of(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A field is quoted for a comma, a quote, a line break, or a space at either end. One that could
// start a formula also gets an apostrophe in front, unless it is a plain number such as -30.5. A
// text that already has an apostrophe before a formula character gets a second one, so that '=1 is
// written as ''=1 and reading takes off just one; 'Ann needs none.
TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBeAndReadBackAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Ann", "Ann"},
      {"", ""},
      {"Lee, Jr", "\"Lee, Jr\""},
      {"the \"elder\"", "\"the \"\"elder\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" Ann", "\" Ann\""},
      {"Ann ", "\"Ann \""},
      {"Zo\xc3\xab", "Zo\xc3\xab"},
      // Texts a spreadsheet would run as formulas, and the numbers it would not.
      {"=1+1", "\"'=1+1\""},
      {"+cmd|'/C calc'!A0", "\"'+cmd|'/C calc'!A0\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tAnn", "\"'\tAnn\""},
      {"\r=1", "\"'\r=1\""},
      {"-", "\"'-\""},
      {"'=1", "\"''=1\""},
      {"'Ann", "'Ann"},
      {"-12", "-12"},
      {"-30.5", "-30.5"},
      {"+3", "+3"},
  };
  for (const auto& [value, field] : cases) {
    EXPECT_EQ(host::results::csv_field(value), field) << value;
    // First and last in its line, where the line break follows it.
    for (const std::vector<std::string>& fields :
         {std::vector<std::string>{value, "x"}, std::vector<std::string>{"x", value}}) {
      const std::string line = host::results::csv_line(fields);
      const auto back = host::results::read_csv_record(line, 0);
      EXPECT_TRUE(back.well_formed) << value;
      EXPECT_EQ(back.fields, fields) << value;
      // The end lies past the line break, so it can serve as the start of the next record.
      EXPECT_EQ(back.end, line.size()) << value;
    }
  }
}

TEST(CsvTest, ACutOffQuoteIsNotWellFormedAndMarksItsFirstLine) {
  const std::string text = "a,\"b\nc,d\n";
  const auto r = host::results::read_csv_record(text, 0);
  EXPECT_FALSE(r.well_formed);
  // The open quote swallows the rest of the text, but next_line points just past the first line
  // break, at offset 5 where "c,d" starts. A reader can go on from there and lose one line instead
  // of all that follow.
  EXPECT_EQ(r.next_line, 5u);
  // Text between a closing quote and the next comma also makes a record malformed.
  EXPECT_FALSE(host::results::read_csv_record("a,\"b\"c,d\n", 0).well_formed);
  const auto crlf = host::results::read_csv_record("a,\"b\"\r\nnext", 0);
  EXPECT_TRUE(crlf.well_formed);
  EXPECT_EQ(crlf.fields, (std::vector<std::string>{"a", "b"}));
  // Both bytes of the CR LF count as the line break: five for the fields and two for the break
  // make 7, where "next" begins.
  EXPECT_EQ(crlf.end, 7u);
}

// An absolute data home wins, with or without a slash at its end. One that is unset, empty or
// relative falls back to .local/share in the home, and without an absolute home there is no path
// at all.
TEST(ResultsPathTest, FollowsTheDataHomeOrTheHome) {
  struct Case {
    const char* data_home;
    const char* home;
    std::string path;
  };
  const std::vector<Case> cases{
      {"/data", "/home/ann", "/data/quorvantelidaskope/results.csv"},
      {"/data/", "/home/ann", "/data/quorvantelidaskope/results.csv"},
      {nullptr, "/home/ann", "/home/ann/.local/share/quorvantelidaskope/results.csv"},
      {"", "/home/ann", "/home/ann/.local/share/quorvantelidaskope/results.csv"},
      {"relative", "/home/ann", "/home/ann/.local/share/quorvantelidaskope/results.csv"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case& c : cases) {
    // A null pointer must not be streamed as text, so an unset variable is named instead.
    EXPECT_EQ(host::results::results_path(c.data_home, c.home), c.path)
        << (c.data_home ? c.data_home : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(ResultsFileTest, FirstAppendMakesThePrivateDirectoryAndFileWithTheHeader) {
  TempDir dir;
  const std::string path = dir.path() + "/a/b/quorvantelidaskope/results.csv";
  const host::results::ResultsPlace place(path, dir.path());
  // With no umask in force the modes checked below can come only from the code that makes the file
  // and directories. The old mask is put back before the first check, because it belongs to the
  // whole process and would reach later tests.
  const mode_t kept = ::umask(0);  // the modes must not follow a lax umask
  const std::string first = host::results::append_result(place, record("Ann", "12375"));
  const std::string second = host::results::append_result(place, record("Lee, \"Jr\"", "4000"));
  ::umask(kept);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "");
  // The header stands once although two rows were appended, and the quotes inside the second name
  // are doubled.
  EXPECT_EQ(file_text(path),
            kHeader +
                "2026-12-22T10:44:19+01:00,Ann,both,12375,default,48000,-12,-6.02,23864,0,"
                "described,,0\n" +
                "2026-12-22T10:44:19+01:00,\"Lee, \"\"Jr\"\"\",both,4000,default,48000,-12,-6.02,"
                "23864,0,described,,0\n");
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(mode_of(dir.path() + "/a/b/quorvantelidaskope"), 0700);
  // The directories made on the way are private too, not just the last one.
  EXPECT_EQ(mode_of(dir.path() + "/a"), 0700);
}

TEST(ResultsFileTest, AnAppendAfterALineCutOffStartsOnALineOfItsOwn) {
  TempDir dir;
  const std::string path = dir.path() + "/results.csv";
  // The file ends inside an open quote and without a line break. A row added directly behind it
  // would become part of that quoted name and be lost.
  std::ofstream(path) << kHeader << "2026-01-01T00:00:00+00:00,\"Bo";
  EXPECT_EQ(host::results::append_result(path, record("Ann", "5000")), "");
  const auto read = host::results::parse_results(file_text(path));
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0], record("Ann", "5000"));
  // The cut-off line is counted once, and reading resumes at the line after it, where the new row
  // stands.
  EXPECT_EQ(read.unreadable, 1);
}

// A file of the older columns is never rewritten: its lines stay as they
// are, the current header comes once before the first new line, and every
// line reads back, an old line after new ones included.
TEST(ResultsFileTest, AnAppendToAFileOfOlderColumnsAddsTheCurrentHeaderOnce) {
  TempDir dir;
  const std::string path = dir.path() + "/results.csv";
  const std::string old_line = "2026-01-01T00:00:00+00:00,Bo,left,15000,default,44100,-20\n";
  std::ofstream(path) << kOldHeader << old_line;
  EXPECT_EQ(host::results::append_result(path, record("Ann", "5000")), "");
  EXPECT_EQ(host::results::append_result(path, record("Cy", "6000")), "");
  // Opened for appending, since a plain open would empty the file. The line has seven fields
  // although the header now above it names 13.
  std::ofstream(path, std::ios::app) << old_line;  // as an older program would add it
  const std::string text = file_text(path);
  // The bytes that were there before must be unchanged, and the next check wants the current
  // header directly behind them.
  ASSERT_EQ(text.substr(0, kOldHeader.size() + old_line.size()), kOldHeader + old_line);
  EXPECT_EQ(text.find(kHeader), kOldHeader.size() + old_line.size());
  // Searching from one past the first match finds a second header if the second append wrote one.
  EXPECT_EQ(text.find(kHeader, text.find(kHeader) + 1), std::string::npos) << "once";
  const auto read = host::results::parse_results(text);
  ASSERT_EQ(read.records.size(), 4u);
  // The header in the middle of the file counts neither as a record nor as an unreadable line.
  EXPECT_EQ(read.unreadable, 0);
  EXPECT_EQ(read.records[0].limit_hz, "15000");
  // A column that the older file lacks comes back empty, not as a default value.
  EXPECT_EQ(read.records[0].volume_db, "");
  EXPECT_EQ(read.records[1], record("Ann", "5000"));
  EXPECT_EQ(read.records[2], record("Cy", "6000"));
  EXPECT_EQ(read.records[3].name, "Bo");
  EXPECT_EQ(read.records[3].rate_hz, "44100");
}

TEST(ResultsFileTest, AFileThatCannotBeWrittenGivesOneSentence) {
  TempDir dir;
  // A plain file stands where the path needs a directory, so opening anything below it fails, even
  // for root, whom permission bits would not stop.
  std::ofstream(dir.path() + "/plain") << "a file, not a directory";
  const std::string error =
      host::results::append_result(dir.path() + "/plain/results.csv", record("Ann", "5000"));
  EXPECT_EQ(error, "the result was not recorded: could not open " + dir.path() +
                       "/plain/results.csv (Not a directory).");
  // No place at all is reported by a sentence of its own, with no path in it.
  EXPECT_EQ(host::results::append_result(std::nullopt, record("Ann", "5000")),
            "the result was not recorded: no home directory is known.");
}

TEST(Iso8601Test, LocalTimeWithItsOffset) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 11 is December.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(host::results::iso8601(t, 0), "2026-12-02T09:05:07+00:00");
  EXPECT_EQ(host::results::iso8601(t, 5 * 3600 + 30 * 60), "2026-12-02T09:05:07+05:30");
  // The sign applies to the whole offset of -12600 seconds. Dividing it into hours and minutes
  // with the sign left on would give -3 and -30, and a second minus before the minutes.
  EXPECT_EQ(host::results::iso8601(t, -(3 * 3600 + 30 * 60)), "2026-12-02T09:05:07-03:30");
  // 19 characters of date and time and 6 of offset make 25, whatever the current time is.
  EXPECT_EQ(host::results::iso8601_now().size(), 25u);
}

// Puts a record into one short text, such as "Ann=15000/both", so that a failed comparison prints
// the records in a readable form and in file order.
std::vector<std::string> names_and_limits(const host::results::ResultsRead& read) {
  std::vector<std::string> out;
  for (const auto& r : read.records) out.push_back(r.name + "=" + r.limit_hz + "/" + r.ear);
  return out;
}

// A damaged line costs only itself: the records around it must come back in order, and the count
// tells how many lines were given up. An empty file gives no records and is not an error.
TEST(ParseResultsTest, DamagedLinesAreSteppedOverAndEveryReadableOneKept) {
  struct Case {
    const char* file;
    std::vector<std::string> records;
    int unreadable;
  };
  const std::vector<Case> cases{
      {"empty.csv", {}, 0},
      {"history.csv",
       {"Ann=15000/both", "Ann=14500/both", "Bo, \"the\" elder=17000/left", "Ann=13125/both",
        "Ann=14875/both", "Ann=12000/left"},
       0},
      // A name over two lines, a limit that is no number, a quote left open
      // that takes in the lines after it, a CR LF line, a blank line, too
      // few fields, and a last line cut off inside a quote.
      {"damaged.csv",
       {"Lee, \"Jr\"\nsecond line=14000/both", "Ann=12875/both", "Zo\xc3\xab=11000/left"},
       4},
      // Columns found by name, others ignored; a line in the writer's order.
      {"foreign_columns.csv", {"Cy=16000/right", "Cy=15875/right", "Cy=15500/right"}, 0},
      {"no_header.csv", {"Di=9000/both", "Di=9125/both"}, 0},
  };
  for (const Case& c : cases) {
    const auto read = host::results::parse_results(fixture(c.file));
    EXPECT_EQ(names_and_limits(read), c.records) << c.file;
    EXPECT_EQ(read.unreadable, c.unreadable) << c.file;
  }
}

TEST(ParseResultsTest, EveryFieldComesBackFromTheColumnOfItsName) {
  const auto read = host::results::parse_results(fixture("foreign_columns.csv"));
  ASSERT_EQ(read.records.size(), 3u);
  // The fields after the level are not in this file and come back empty, while the others are
  // found whatever the order of its columns.
  EXPECT_EQ(read.records[1], (ResultRow{"2026-03-08T08:00:00+00:00", "Cy", "right", "15875",
                                        "default", "48000", "-12", "", "", "", "", "", ""}));
}

TEST(ParseResultsTest, EveryCutOfAFileKeepsTheWholeLinesBeforeIt) {
  const std::string text = fixture("history.csv");
  // Starts at 0 and includes the full size, so both the empty text and the whole file are tried.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const auto read = host::results::parse_results(std::string_view(text).substr(0, cut));
    std::size_t whole_lines = 0;
    // Written as i + 1 < cut because cut - 1 would wrap around at 0. A line break that is the very
    // last byte is not counted, so the line it ends falls under the allowance of one below.
    for (std::size_t i = 0; i + 1 < cut; ++i) whole_lines += text[i] == '\n';
    const std::size_t whole_records = whole_lines > 0 ? whole_lines - 1 : 0;  // less the header
    ASSERT_GE(read.records.size(), whole_records) << cut;
    // The last line may be cut and yet readable, or be complete, so one record more than the
    // counted lines is allowed. With one line break before the cut, the header's, there may be 0
    // or 1 records.
    ASSERT_LE(read.records.size(), whole_records + 1) << cut;
  }
}

TEST(ReadFileTest, MissingIsNotAFailure) {
  TempDir dir;
  std::string text, error;
  EXPECT_EQ(host::results::read_file(dir.path() + "/none.csv", text, error),
            host::results::ReadStatus::Missing);
  // A directory exists but cannot be read as a file. That is a failure, unlike a missing file, and
  // the message must name the path.
  EXPECT_EQ(host::results::read_file(dir.path(), text, error), host::results::ReadStatus::Failed);
  EXPECT_NE(error.find(dir.path()), std::string::npos);
}

}  // namespace
