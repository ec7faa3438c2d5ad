#pragma once
// Line input as a prompt sees it: the prompt, the edited line, its one text
// value, and the "?Redo from start" sequence, with which
// the name prompt refuses a comma outside double quotes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_types.h"
#include "core/text.h"

namespace console {

// The value of a typed line, or nullopt when it is not exactly one text
// item (a comma outside double quotes, or anything after a closing one).
std::optional<std::string> convert_line(std::string_view line);

// How read_line makes the accepted value into a Text; an error from it is
// answered with "Overflow" and the line is asked for again.
using TextMaker = std::function<core::Text(std::string_view)>;

// What follows the prompt: "? ", or nothing.
enum class QuestionMark { Add, Omit };

// Writes the prompt (and "? " with QuestionMark::Add), edits a line and
// returns its value, asking again with "?Redo from start" while the line
// does not convert. After Enter the cursor goes to a new line
// (ItemEnd::NewLine) or stays where the line ended (ItemEnd::Stay).
core::Text read_line(Console& console, const core::Text& prompt, QuestionMark question_mark,
                     ItemEnd line_end, const TextMaker& make_text = {});

}  // namespace console
