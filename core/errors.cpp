/*
 * Turns error numbers into message texts and throws the Error that carries a number to its
 * catcher.
 */
#include "core/errors.h"

namespace core {

std::string_view error_message(int code) {
  // A number that is no enumerator matches no case and reaches the fallback text after the switch.
  switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::IllegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::Overflow:
      return "Overflow";
    case ErrorCode::DivisionByZero:
      return "Division by zero";
    case ErrorCode::TypeMismatch:
      return "Type mismatch";
    case ErrorCode::OutOfStringSpace:
      return "Out of string space";
    case ErrorCode::StringFormulaTooComplex:
      return "String formula too complex";
  }
  return "Unprintable error";
}

void raise(ErrorCode code) {
  throw Error{static_cast<int>(code)};
}

}  // namespace core
