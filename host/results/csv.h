#pragma once
// Comma-separated values: quoting for the writer, and a reader that takes
// one record at a time so that a caller can step over a damaged one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host::results {

// A field as it goes into a line: in double quotes, with each quote doubled,
// when it holds a comma, a quote, a line break or a space at either end. A
// text that a spreadsheet would take for a formula (it begins with =, +, -,
// @, a tab or a CR, and is no plain number such as -12) is quoted with an
// apostrophe before it, which the reader takes off again.
std::string csv_field(std::string_view value);
// The fields joined by commas, ending with a line break.
std::string csv_line(const std::vector<std::string>& fields);

struct CsvRecord {
  std::vector<std::string> fields;
  std::size_t begin = 0;      // offset of its first byte
  std::size_t end = 0;        // offset just past it and its line break
  std::size_t next_line = 0;  // offset just past the first line break after begin
  // False when a quote is still open at the end of the text, or when
  // anything but a comma or a line break follows a closing quote: the
  // marks of a line cut off, whose open quote took in the lines after it.
  bool well_formed = true;
};

// Reads the record that starts at `from`. A quoted field may hold commas,
// doubled quotes and line breaks; a quote inside an unquoted field is kept
// as it stands. A line break of CR LF counts as one.
CsvRecord read_csv_record(std::string_view text, std::size_t from);

}  // namespace host::results
