// print_using on arbitrary formats and items: only errors 5 and 13, and an
// error leaves the screen as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/formatted_output.h"
#include "core/errors.h"
#include "tests/support/rig.h"

namespace {

// Bounded so that bells in the output stay within the simulated time.
constexpr std::size_t kLongestText = 64;
constexpr std::size_t kMostItems = 8;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  // Reading past the end gives zeros instead of failing, so a short input still sets up a whole
  // run.
  bool more() const { return at < size; }
  std::uint8_t byte() { return more() ? data[at++] : 0; }
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % (kLongestText + 1), size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
  float number() {
    // A braced list is evaluated left to right, so the four bytes keep their input order. The
    // float takes any bit pattern, including NaN and the infinities.
    std::uint8_t bytes[4] = {byte(), byte(), byte(), byte()};
    float f;
    std::memcpy(&f, bytes, sizeof f);
    return f;
  }
};

std::vector<std::string> screen(const machine::Machine& m) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(testing_support::row_text(m, r));
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  testing_support::ServiceRig rig;
  const core::Text format(in.text());
  std::vector<console::FormatItem> items;
  const std::size_t count = in.byte() % (kMostItems + 1);
  // The count is an upper limit: the loop also stops when the input runs out, so the list may be
  // short or empty.
  for (std::size_t i = 0; i < count && in.more(); ++i) {
    // An even byte makes a text item, an odd one a number.
    if (in.byte() % 2 == 0) {
      items.emplace_back(core::Text(in.text()));
    } else {
      items.emplace_back(in.number());
    }
  }
  // Remainders keep the start within rows 1 to 25 and columns 1 to 80: a byte of 24 gives row 25,
  // and 25 gives row 1 again.
  rig.con.move_cursor(static_cast<std::int16_t>(1 + in.byte() % 25),
                      static_cast<std::int16_t>(1 + in.byte() % 80));
  // Cursor and screen are recorded after the move, so a later difference comes from print_using
  // alone.
  const auto cursor = rig.con.cursor();
  const auto before = screen(rig.machine);
  try {
    console::print_using(rig.con, format, items,
                         in.byte() % 2 ? console::ItemEnd::NewLine : console::ItemEnd::Stay);
  } catch (const core::Error& e) {
    // Other error codes abort; an exception of another type is not caught here and ends the run as
    // well.
    if (e.code != 5 && e.code != 13) std::abort();
    // Output written before the error was found would show up here as a changed row or cursor.
    if (!(rig.con.cursor() == cursor) || screen(rig.machine) != before) std::abort();
  }
  return 0;
}
