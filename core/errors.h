#pragma once
// The numbered errors of the system and the way an operation raises one.
//
// A failing operation throws core::Error; it never returns to its caller.
// The test procedure catches it at the top, where the current step is known,
// and writes the report. An honoured Ctrl-Break travels the same way as
// core::BreakHonoured.

#include <string_view>

namespace core {

enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  DivisionByZero = 11,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  StringFormulaTooComplex = 16,
};

struct Error {
  int code;
};

struct BreakHonoured {};

// The message of a code; "Unprintable error" for a code without one.
std::string_view error_message(int code);

[[noreturn]] void raise(ErrorCode code);

}  // namespace core
