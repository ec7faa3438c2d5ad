#include "host/record/csv.h"

#include <algorithm>

namespace host::record {

namespace {

bool needs_quotes(std::string_view value) {
  if (value.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return !value.empty() && (value.front() == ' ' || value.back() == ' ');
}

// Reads a quoted field from just after its opening quote; returns the offset
// after the closing quote, or npos when the text ends first.
std::size_t read_quoted(std::string_view text, std::size_t at, std::string& field) {
  while (at < text.size()) {
    const char c = text[at++];
    if (c != '"') {
      field += c;
    } else if (at < text.size() && text[at] == '"') {
      field += '"';
      ++at;
    } else {
      return at;
    }
  }
  return std::string_view::npos;
}

// Appends bytes up to the next comma or line break; returns where it stopped.
std::size_t read_plain(std::string_view text, std::size_t at, std::string& field) {
  const std::size_t stop = std::min(text.find_first_of(",\n", at), text.size());
  field.append(text.substr(at, stop - at));
  return stop;
}

}  // namespace

std::string csv_field(std::string_view value) {
  if (!needs_quotes(value)) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csv_field(fields[i]);
  return line + '\n';
}

CsvRecord read_csv_record(std::string_view text, std::size_t from) {
  CsvRecord record;
  record.begin = from;
  const std::size_t line_break = text.find('\n', from);
  record.next_line = line_break == std::string_view::npos ? text.size() : line_break + 1;
  std::size_t at = from;
  for (;;) {
    std::string field;
    if (at < text.size() && text[at] == '"') {
      at = read_quoted(text, at + 1, field);
      if (at == std::string_view::npos) {
        record.fields.push_back(std::move(field));
        record.well_formed = false;
        record.end = text.size();
        return record;
      }
      if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
        record.well_formed = false;
      }
    }
    const std::size_t quoted_part = field.size();
    at = read_plain(text, at, field);
    const bool last = at == text.size() || text[at] == '\n';
    // The CR of a CR LF line break, never one inside quotes.
    if (last && field.size() > quoted_part && field.back() == '\r') field.pop_back();
    record.fields.push_back(std::move(field));
    if (last) break;
    ++at;  // the comma
  }
  record.end = at == text.size() ? at : at + 1;
  return record;
}

}  // namespace host::record
