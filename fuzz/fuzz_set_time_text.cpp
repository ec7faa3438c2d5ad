// set_time_text on arbitrary texts: only error 5, which leaves the time of
// day unchanged; an accepted text reads back as a valid clock text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "tests/support/rig.h"

namespace {

constexpr std::size_t kLongestText = 64;

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// Two digits as a number: '5' and '9' give 5 * 10 + 9 = 59. It means something only once both are
// known to be digits.
int field(const core::Text& t, std::size_t at) {
  return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

// The order matters: the length is checked before any indexing, and the digits before field reads
// them.
void check_clock_text(const core::Text& t) {
  check(t.length() == 8 && t[2] == ':' && t[5] == ':');
  for (const std::size_t at : {0u, 1u, 3u, 4u, 6u, 7u}) check(is_digit(t[at]));
  check(field(t, 0) <= 23 && field(t, 3) <= 59 && field(t, 6) <= 59);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::ServiceRig rig;
  auto& clock = rig.services.clock;
  // Starting away from midnight lets a refused text that reset the clock to zero show up as a
  // change.
  clock.set_time_text(core::Text("01:02:03"));
  const std::uint32_t ticks = rig.machine.ticks_since_midnight();
  const std::string bytes(reinterpret_cast<const char*>(data), std::min(size, kLongestText));
  const core::Text text(bytes);
  try {
    clock.set_time_text(text);
  } catch (const core::Error& e) {
    check(e.code == 5);
    check(rig.machine.ticks_since_midnight() == ticks);
    return 0;
  }
  // The empty check comes first because text[0] needs a character; an accepted text must begin
  // with a digit.
  check(!text.empty() && is_digit(text[0]));
  check_clock_text(clock.time_text());
  return 0;
}
