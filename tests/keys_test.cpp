// Key texts, the type-ahead buffer and Ctrl-Break.

#include <gtest/gtest.h>

#include "machine/keyboard.h"
#include "support/rig.h"

namespace {

using core::Text;
using machine::key_word;
using testing_support::ServiceRig;

// Builds the text from a character list, because a string literal passed as a C string would end
// at its first zero byte and lose the leading zero.
Text two(int a, int b) {
  return Text(std::string{static_cast<char>(a), static_cast<char>(b)});
}

// A nonzero character gives a text of that one byte and the scan code plays no part, so 13 reads
// the same with scan 0x1C or 0xE0. A zero character gives two bytes, zero and the scan code, as
// with 59 or 72.
TEST(KeysTest, KeyWordsBecomeKeyTexts) {
  struct Case {
    std::uint16_t word;
    Text text;
  };
  const Case cases[] = {
      {key_word(13, 0x1C), Text::of_byte(13)},
      {key_word(13, 0xE0), Text::of_byte(13)},
      {key_word(10, 0x1C), Text::of_byte(10)},
      {key_word('Y', 0x15), Text("Y")},
      {key_word('y', 0x15), Text("y")},
      {key_word(3, 0x2E), Text::of_byte(3)},
      {key_word(27, 0x01), Text::of_byte(27)},
      {key_word(0, 59), two(0, 59)},
      {key_word(0, 72), two(0, 72)},
      {key_word(0, 30), two(0, 30)},
      {key_word(0xE0, 0x48), Text::of_byte(0xE0)},
  };
  for (const auto& c : cases) {
    ServiceRig rig;
    rig.machine.key_arrived(c.word);
    EXPECT_EQ(rig.con.poll_key(), c.text) << std::hex << c.word;
  }
}

TEST(KeysTest, PollReturnsKeysInOrderThenEmpty) {
  ServiceRig rig;
  rig.machine.key_arrived(key_word('a', 0x1E));
  rig.machine.key_arrived(key_word('b', 0x30));
  EXPECT_EQ(rig.con.poll_key(), Text("a"));
  EXPECT_EQ(rig.con.poll_key(), Text("b"));
  EXPECT_EQ(rig.con.poll_key(), Text());
  EXPECT_EQ(rig.con.poll_key(), Text());
}

// The keys 'a' to 'q' arrive with no poll between them; 'a' to 'o' fill the buffer, and 'p' and
// 'q' are dropped without displacing earlier ones.
TEST(KeysTest, TypeAheadHoldsFifteenKeysAndLosesTheRest) {
  ServiceRig rig;
  for (int i = 0; i < 17; ++i)
    rig.machine.key_arrived(key_word(static_cast<std::uint8_t>('a' + i), 0));
  std::string got;
  for (Text t = rig.con.poll_key(); !t.empty(); t = rig.con.poll_key()) got += t.bytes();
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST(KeysTest, EmptyPollWaitsOnlyForTheNextEvent) {
  ServiceRig rig;
  const machine::Cycles before = rig.machine.now();
  EXPECT_EQ(rig.con.poll_key(), Text());
  EXPECT_LE(rig.machine.now() - before, machine::kClockTickCycles);
}

// Enter is in the buffer before either break arrives, yet the first poll gives 3 and the second
// 13. The empty third poll shows that two breaks left a single 3. The handler has to be on the
// vector before the breaks come.
TEST(KeysTest, CtrlBreakGoesBeforeWaitingKeysAndCountsOnce) {
  ServiceRig rig;
  rig.machine.set_vector(machine::kBreakInterrupt, [&] { rig.con.on_break(); });
  rig.machine.key_arrived(key_word(13, 0x1C));
  rig.host.break_at(10);
  rig.host.break_at(20);
  rig.machine.idle();
  EXPECT_TRUE(rig.con.break_pending().is_set());
  EXPECT_EQ(rig.con.poll_key(), Text::of_byte(3));
  EXPECT_EQ(rig.con.poll_key(), Text::of_byte(13));
  EXPECT_EQ(rig.con.poll_key(), Text());
}

// The result is the raw pair of character and scan code, not a key text.
TEST(KeysTest, WaitKeyWaitsForAKeyInVirtualTime) {
  ServiceRig rig;
  rig.host.key_at(host::cycles_for_seconds(3), key_word(0, 0x48));
  const console::KeyPress key = rig.con.wait_key();
  EXPECT_EQ(key, (console::KeyPress{0, 0x48}));
  EXPECT_GE(rig.machine.now(), host::cycles_for_seconds(3));
  EXPECT_LT(rig.machine.now(), host::cycles_for_seconds(3) + machine::kClockTickCycles);
}

}  // namespace
