/*
 * Turns time text into the machine's time of day and back, and gives that time as one number. The
 * machine holds the time, so each call asks it afresh. The parsing helpers share one position that
 * moves through the text, and refused text leaves the clock as it was.
 */
#include "response_clock/response_clock.h"

#include <array>

#include "core/errors.h"

namespace response_clock {

namespace {

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void refuse() {
  core::raise(core::ErrorCode::IllegalFunctionCall);
}

// Reads one field at `pos`: 0 when the text has ended, else one or two digits.
int read_field(const core::Text& text, std::size_t& pos) {
  if (pos >= text.length()) return 0;
  if (!is_digit(text[pos])) refuse();
  int value = text[pos++] - '0';
  // A third digit is left for read_separator, which refuses it after the first two fields.
  if (pos < text.length() && is_digit(text[pos])) value = value * 10 + (text[pos++] - '0');
  return value;
}

void read_separator(const core::Text& text, std::size_t& pos) {
  if (pos >= text.length()) return;
  if (text[pos] != ':' && text[pos] != '.') refuse();
  ++pos;
}

}  // namespace

void ResponseClock::set_time_text(const core::Text& text) {
  if (text.empty()) refuse();
  std::size_t pos = 0;
  std::array<int, 3> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) read_separator(text, pos);
    // Fields that the text leaves out become 0: "7" sets 07:00:00 and "12:5" sets 12:05:00.
    fields[i] = read_field(text, pos);
  }
  if (!machine_.set_time(machine::TimeOfDay{fields[0], fields[1], fields[2], 0})) refuse();
}

core::Text ResponseClock::time_text() {
  machine::TimeOfDay t = machine_.get_time();
  // Rounds to the nearest second and carries upwards: 12:59:59.50 reads as 13:00:00.
  if (t.hundredths >= 50 && ++t.seconds == 60) {
    t.seconds = 0;
    if (++t.minutes == 60) {
      t.minutes = 0;
      ++t.hours;
    }
  }
  const std::array<int, 3> fields{t.hours, t.minutes, t.seconds};
  std::string out;
  for (int field : fields) {
    if (!out.empty()) out += ':';
    out += static_cast<char>('0' + field / 10 % 10);
    out += static_cast<char>('0' + field % 10);
  }
  return core::Text(out);
}

// Unrounded, from 0 to 8639999. It starts again at midnight, so a difference taken across midnight
// is negative.
int ResponseClock::hundredths() {
  const machine::TimeOfDay t = machine_.get_time();
  return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

}  // namespace response_clock
