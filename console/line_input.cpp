// Line input: the prompt, "?Redo from start" while the typed line is not
// one text value (the name prompt refuses a comma outside double quotes),
// and "Overflow" when the value cannot be made.

#include "console/line_input.h"

#include <new>

#include "console/line_editor.h"
#include "core/errors.h"

namespace console {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_blanks(std::string_view line, std::size_t i) {
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

// The value as a Text; an error in making it is reported as "Overflow".
std::optional<core::Text> make_value(Console& console, std::string_view value,
                                     const TextMaker& make_text) {
  try {
    return make_text ? make_text(value) : core::Text(value);
  } catch (const core::Error&) {
  } catch (const std::bad_alloc&) {
  }
  console.put_chars("Overflow");
  console.new_line();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> convert_line(std::string_view line) {
  std::size_t i = skip_blanks(line, 0);
  std::string value;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    value = line.substr(i + 1, end - i - 1);
    i = close == std::string_view::npos ? end : close + 1;
  } else {
    const std::size_t end = std::min(line.find(',', i), line.size());
    value = line.substr(i, end - i);
    value.erase(value.find_last_not_of(' ') + 1);
    i = end;
  }
  if (skip_blanks(line, i) != line.size()) return std::nullopt;
  return value;
}

core::Text read_line(Console& console, const core::Text& prompt, QuestionMark question_mark,
                     ItemEnd line_end, const TextMaker& make_text) {
  for (;;) {
    console.put_chars(prompt.bytes());
    if (question_mark == QuestionMark::Add) console.put_chars("? ");
    const std::string line = LineEditor(console).edit();
    if (line_end == ItemEnd::NewLine) console.new_line();
    if (const std::optional<std::string> value = convert_line(line)) {
      if (std::optional<core::Text> text = make_value(console, *value, make_text)) return *text;
    }
    console.put_chars("?Redo from start");
    console.new_line();
  }
}

}  // namespace console
