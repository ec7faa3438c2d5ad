// Formatted output: the walk of a format text and its items.

#include "console/formatted_output.h"

#include <cmath>
#include <cstdio>

#include "core/errors.h"

namespace console {

namespace {

constexpr std::size_t kLongestNumberField = 24;
constexpr std::size_t kMostExtraPositions = 4;

enum class PieceKind { Literal, TextField, NumberField };

// A stretch of the format: a run of literal characters or one field.
struct Piece {
  PieceKind kind;
  std::size_t begin;
  std::size_t length;
};

PieceKind kind_of(std::uint8_t c) {
  if (c == '&') return PieceKind::TextField;
  if (c == '#') return PieceKind::NumberField;
  return PieceKind::Literal;
}

// "&" is a field of its own; neighbouring "#" or literal characters join.
std::vector<Piece> split_format(const core::Text& format) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < format.length(); ++i) {
    const PieceKind kind = kind_of(format[i]);
    const bool joins =
        !pieces.empty() && pieces.back().kind == kind && kind != PieceKind::TextField;
    if (joins) {
      ++pieces.back().length;
    } else {
      pieces.push_back(Piece{kind, i, 1});
    }
  }
  return pieces;
}

std::vector<Piece> fields_of(const std::vector<Piece>& pieces) {
  std::vector<Piece> fields;
  for (const Piece& p : pieces) {
    if (p.kind != PieceKind::Literal) fields.push_back(p);
  }
  return fields;
}

// Every check comes before the first character is printed.
void check_arguments(const std::vector<Piece>& pieces, const std::vector<FormatItem>& items) {
  const std::vector<Piece> fields = fields_of(pieces);
  if (fields.empty()) core::raise(core::ErrorCode::IllegalFunctionCall);
  for (const Piece& f : fields) {
    const bool too_long = f.kind == PieceKind::NumberField && f.length > kLongestNumberField;
    if (too_long) core::raise(core::ErrorCode::IllegalFunctionCall);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool wants_text = fields[i % fields.size()].kind == PieceKind::TextField;
    const bool is_text = std::holds_alternative<core::Text>(items[i]);
    if (wants_text != is_text) core::raise(core::ErrorCode::TypeMismatch);
  }
}

// Prints the literal pieces from `at` on and returns the place of the next
// field, or the end of the format.
std::size_t print_literals(Console& console, const core::Text& format,
                           const std::vector<Piece>& pieces, std::size_t at) {
  for (; at < pieces.size() && pieces[at].kind == PieceKind::Literal; ++at) {
    console.put_chars(std::string_view(format.bytes()).substr(pieces[at].begin, pieces[at].length));
  }
  return at;
}

void print_field(Console& console, const Piece& field, const FormatItem& item) {
  if (field.kind == PieceKind::TextField) {
    console.put_chars(std::get<core::Text>(item).bytes());
  } else {
    console.put_chars(format_number(std::get<float>(item), field.length));
  }
}

std::string exponent_form(float value, std::size_t positions) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", static_cast<int>(positions) - 1,
                static_cast<double>(value));
  return buffer;
}

}  // namespace

std::string format_number(float value, std::size_t positions) {
  // Halves away from zero; a value that rounds to 0 has no sign.
  const double whole = std::round(static_cast<double>(value));
  if (!std::isfinite(whole)) {
    return std::string("%") + (std::signbit(whole) ? "-" : "") +
           (std::isnan(whole) ? "NAN" : "INF");
  }
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(whole));
  const std::string number = std::string(whole < 0 ? "-" : "") + digits;
  if (number.size() <= positions) return std::string(positions - number.size(), ' ') + number;
  if (number.size() - positions <= kMostExtraPositions) return "%" + number;
  return "%" + exponent_form(value, positions);
}

void print_using(Console& console, const core::Text& format, const std::vector<FormatItem>& items,
                 ItemEnd end) {
  const std::vector<Piece> pieces = split_format(format);
  check_arguments(pieces, items);
  std::size_t at = 0;
  for (const FormatItem& item : items) {
    at = print_literals(console, format, pieces, at);
    print_field(console, pieces[at], item);
    at = print_literals(console, format, pieces, at + 1);
    if (at == pieces.size()) at = 0;  // a further item starts the format again
  }
  if (end == ItemEnd::NewLine) console.new_line();
}

}  // namespace console
