/*
 * Checks three basics with tables of cases walked in a loop: the order and length limit of a byte
 * string, rounding a float to a 16-bit integer, and the sentence for an error code. The first two
 * refuse bad input by throwing core::Error, so their tests catch it and compare its code, 14 for a
 * text too long and 6 for a number out of range. The last test ties such codes to their sentences.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "core/rounding.h"
#include "core/text.h"

namespace {

using core::Text;

// Goes through a std::string rather than a literal, so zero bytes count toward the length and
// codes above 127 can be given as plain numbers.
Text bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return Text(s);
}

TEST(TextTest, ComparesUnsignedBytesThenLength) {
  struct Case {
    Text a, b;
    std::strong_ordering expected;
  };
  // The first differing byte decides before length does: {0, 28} is less than {13} though longer,
  // while {13, 0} is greater than {13} only by its extra byte.
  const Case cases[] = {
      {Text(""), Text("a"), std::strong_ordering::less},
      {Text("00:00:04"), Text("00:00:05"), std::strong_ordering::less},
      {Text("00:00:05"), Text("00:00:05"), std::strong_ordering::equal},
      {Text("00:01:00"), Text("00:00:05"), std::strong_ordering::greater},
      {Text("ab"), Text("abc"), std::strong_ordering::less},
      {bytes({200}), bytes({100}), std::strong_ordering::greater},  // unsigned, not signed char
      {bytes({0, 28}), bytes({13}), std::strong_ordering::less},
      {bytes({13, 0}), bytes({13}), std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a <=> c.b, c.expected) << c.a.bytes() << " vs " << c.b.bytes();
  }
}

TEST(TextTest, EqualOnlyWithEqualLength) {
  EXPECT_NE(bytes({0, 13}), Text::of_byte(13));
  EXPECT_NE(Text("Y "), Text("Y"));
  EXPECT_EQ(Text::of_byte(89), Text("Y"));
}

TEST(TextTest, LongestTextIs32767Bytes) {
  EXPECT_EQ(Text(std::string(32767, 'x')).length(), 32767u);
  try {
    const Text too_long(std::string(32768, 'x'));
    FAIL() << "no error";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.code, 14);
  }
}

TEST(RoundToIntegerTest, HalvesAwayFromZero) {
  // The last value sits just inside the range: 32767.4 rounds down to 32767, where 32767.5 would
  // round away from zero to 32768 and overflow.
  const std::pair<float, int> cases[] = {
      {0.5f, 1}, {2.5f, 3},        {-2.5f, -3},      {0.49f, 0},         {-0.49f, 0},
      {1.5f, 2}, {14125.f, 14125}, {32767.f, 32767}, {-32768.f, -32768}, {32767.4f, 32767},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(core::round_to_integer(x), expected) << x;
}

TEST(RoundToIntegerTest, OverflowOutsideSixteenBits) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (float x : {32767.5f, 32768.f, -32768.5f, -40000.f, 1e30f, kNaN, kInfinity, -kInfinity}) {
    try {
      core::round_to_integer(x);
      // Does not leave the test, so the remaining values are still tried.
      ADD_FAILURE() << x << " gave no error";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.code, 6) << x;
    }
  }
}

TEST(ErrorMessageTest, EveryCodeHasItsMessage) {
  const std::pair<int, const char*> cases[] = {
      {5, "Illegal function call"}, {6, "Overflow"},
      {11, "Division by zero"},     {13, "Type mismatch"},
      {14, "Out of string space"},  {16, "String formula too complex"},
      {7, "Unprintable error"},
  };
  for (auto [code, message] : cases) EXPECT_EQ(core::error_message(code), message);
}

}  // namespace
