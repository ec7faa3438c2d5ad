#pragma once
// Formatted output: a line printed through a format text whose fields take
// the items in turn.

#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/screen_types.h"
#include "core/text.h"

namespace console {

// One item of formatted output: a text or a single-precision number.
using FormatItem = std::variant<core::Text, float>;

// Prints the items through the format at the cursor, character by character
// through put_char, and a new_line after the last item with NewLine.
//
// Fields: "&" takes a text item and prints all of it; a run of n "#" takes a
// number and prints it rounded to a whole number, right-aligned in n
// positions, or after the overflow mark "%" when it needs more. Every other
// character is a literal. Error 5 for an empty format, a format without a
// field or a number field of 25 positions or more; error 13 for an item that
// its field cannot take. Both are raised before anything is printed.
void print_using(Console& console, const core::Text& format, const std::vector<FormatItem>& items,
                 ItemEnd end);

// What a number field of `positions` "#" prints for `value`.
std::string format_number(float value, std::size_t positions);

}  // namespace console
