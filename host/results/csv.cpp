#include "host/results/csv.h"

#include <algorithm>

namespace host::results {

namespace {

// A spreadsheet takes a cell that begins with one of these for a formula.
bool formula_lead(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

bool plain_number(std::string_view value) {
  const std::size_t at = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
  if (at == value.size()) return false;
  const std::size_t digits = value.find_first_not_of("0123456789", at);
  if (digits == at) return false;
  if (digits == std::string_view::npos) return true;
  if (value[digits] != '.' || digits + 1 == value.size()) return false;
  return value.find_first_not_of("0123456789", digits + 1) == std::string_view::npos;
}

// A text that a spreadsheet would run as a formula, or one that would read
// back as a defended one: it begins, after any apostrophes, with a formula's
// first character. A number such as -12 is left as it is.
bool defended(std::string_view value) {
  const std::size_t lead = value.find_first_not_of('\'');
  return lead != std::string_view::npos && formula_lead(value[lead]) && !plain_number(value);
}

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
  std::size_t stop = at;
  while (stop < text.size() && text[stop] != ',' && text[stop] != '\n') ++stop;
  field.append(text.substr(at, stop - at));
  return stop;
}

std::string quoted_field(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

}  // namespace

std::string csv_field(std::string_view value) {
  if (defended(value)) return quoted_field("'" + std::string(value));
  if (!needs_quotes(value)) return std::string(value);
  return quoted_field(value);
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
    // The apostrophe that kept a text from being run as a formula.
    if (field.size() > 1 && field[0] == '\'' && defended(std::string_view(field).substr(1))) {
      field.erase(0, 1);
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

}  // namespace host::results
