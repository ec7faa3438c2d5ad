// The key decoder: what the terminal sends for each key, for the xterm,
// tmux and screen terminal types, against the PC key word it must give.

#include "host/terminal/input/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using host::KeyDecoder;
using Words = std::vector<std::uint16_t>;

struct Row {
  const char* key;
  std::string bytes;
  Words words;  // empty: the PC's keyboard service reports no key word
};

// The same bytes mean the same key on all three types, though the decoder
// reaches some of them through terminfo (xterm's modified function keys
// are its F13 to F60) and others through the sequences terminals share.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"a", "a", {0x1E61}},
      {"Shift-A", "A", {0x1E41}},
      {"Y", "Y", {0x1559}},
      {"y", "y", {0x1579}},
      {"1", "1", {0x0231}},
      {"Space", " ", {0x3920}},
      {"tilde", "~", {0x297E}},
      {"double quote", "\"", {0x2822}},
      {"Enter", "\r", {0x1C0D}},
      {"keypad Enter", "\x1bOM", {0x1C0D}},
      {"Ctrl-J", "\n", {0x240A}},
      {"Tab", "\t", {0x0F09}},
      {"Shift-Tab", "\x1b[Z", {0x0F00}},
      {"Backspace (DEL)", "\x7f", {0x0E08}},
      {"Ctrl-H", "\x08", {0x2308}},
      {"Ctrl-C", "\x03", {0x2E03}},
      {"Ctrl-E", "\x05", {0x1205}},
      {"Ctrl-N", "\x0e", {0x310E}},
      {"Ctrl-R", "\x12", {0x1312}},
      {"Ctrl-Z", "\x1a", {0x2C1A}},
      {"Ctrl-backslash", "\x1c", {0x2B1C}},
      {"Ctrl-]", "\x1d", {0x1B1D}},
      {"Ctrl-6", "\x1e", {0x071E}},
      {"Ctrl-minus", "\x1f", {0x0C1F}},
      {"Ctrl-2", std::string(1, '\0'), {0x0300}},
      {"Alt-a",
       "\x1b"
       "a",
       {0x1E00}},
      {"Alt-Shift-A",
       "\x1b"
       "A",
       {0x1E00}},
      {"Alt-1",
       "\x1b"
       "1",
       {0x7800}},
      {"Alt-0",
       "\x1b"
       "0",
       {0x8100}},
      {"e acute", "\xc3\xa9", {0x0082}},
      {"u umlaut", "\xc3\xbc", {0x0081}},
      {"one half", "\xc2\xbd", {0x00AB}},
      // Letters code page 437 lacks: a key the line editor refuses, not nothing.
      {"euro sign (not in code page 437)", "\xe2\x82\xac", {0xFF00}},
      {"L with stroke (not in code page 437)", "\xc5\x81", {0xFF00}},
      {"Up", "\x1bOA", {0x4800}},
      {"Up (normal cursor mode)", "\x1b[A", {0x4800}},
      {"Down", "\x1bOB", {0x5000}},
      {"Left", "\x1bOD", {0x4B00}},
      {"Right", "\x1bOC", {0x4D00}},
      {"Shift-Up", "\x1b[1;2A", {0x4800}},
      {"Ctrl-Up (enhanced keyboard only)", "\x1b[1;5A", {}},
      {"Alt-Left (enhanced keyboard only)", "\x1b[1;3D", {}},
      {"Home", "\x1bOH", {0x4700}},
      {"Home (normal cursor mode)", "\x1b[H", {0x4700}},
      {"Home (Find)", "\x1b[1~", {0x4700}},
      {"End", "\x1bOF", {0x4F00}},
      {"End (Select)", "\x1b[4~", {0x4F00}},
      {"PgUp", "\x1b[5~", {0x4900}},
      {"PgDn", "\x1b[6~", {0x5100}},
      {"Ins", "\x1b[2~", {0x5200}},
      {"Del", "\x1b[3~", {0x5300}},
      {"Ctrl-Left", "\x1b[1;5D", {0x7300}},
      {"Ctrl-Right", "\x1b[1;5C", {0x7400}},
      {"Ctrl-End", "\x1b[1;5F", {0x7500}},
      {"Ctrl-PgDn", "\x1b[6;5~", {0x7600}},
      {"Ctrl-Home", "\x1b[1;5H", {0x7700}},
      {"Ctrl-PgUp", "\x1b[5;5~", {0x8400}},
      {"F1", "\x1bOP", {0x3B00}},
      {"F4", "\x1bOS", {0x3E00}},
      {"F5", "\x1b[15~", {0x3F00}},
      {"F10", "\x1b[21~", {0x4400}},
      {"F11 (enhanced keyboard only)", "\x1b[23~", {}},
      {"Shift-F1", "\x1b[1;2P", {0x5400}},
      {"Shift-F10", "\x1b[21;2~", {0x5D00}},
      {"Ctrl-F1", "\x1b[1;5P", {0x5E00}},
      {"Ctrl-F10", "\x1b[21;5~", {0x6700}},
      {"Ctrl-Shift-F2", "\x1b[1;6Q", {0x5F00}},
      {"Alt-F1", "\x1b[1;3P", {0x6800}},
      {"Alt-F10", "\x1b[21;3~", {0x7100}},
      {"keypad 7 (application mode)", "\x1bOw", {0x0837}},
      {"three keys at once", "ab\r", {0x1E61, 0x3062, 0x1C0D}},
      {"Esc twice", "\x1b\x1b", {0x011B, 0x011B}},
      {"Alt-Shift-P (not a control string)", "\x1bP", {0x1900}},
      {"box corner with 0x9B inside its UTF-8", "\xe2\x95\x9b", {0x00BE}},
      // Input that no key sends, some of which the library would misread:
      // dropped whole, the keys around it kept.
      {"terminal report", "a\x1b[?1;2cb", {0x1E61, 0x3062}},
      {"CSI with an intermediate byte", "\x1b[ A", {}},
      {"CSI u", "\x1b[;;u", {}},
      {"mouse report", "\x1b[<0;1;1M", {}},
      {"8-bit CSI",
       "\x9b"
       "Ax",
       {0x2D78}},
      {"control string", "\x1b]0;title\x07x", {0x2D78}},
      {"broken UTF-8", "\xe2\x95x", {0x2D78}},
      {"Esc, a stray byte, then [A", "\x1b\xfa[A", {0x4800}},
      {"control string ended by ST", "\x1b]11;rgb:0/0/0\x1b\\y", {0x1579}},
      // What the terminal sends on its own, never a key.
      {"X10 mouse report", "\x1b[M !!x", {0x2D78}},
      {"X10 mouse report, far corner", "\x1b[M#\xff\xffx", {0x2D78}},
      {"SGR mouse release", "\x1b[<0;10;5mx", {0x2D78}},
      {"focus in and out", "\x1b[I\x1b[Ox", {0x2D78}},
      {"cursor position report", "\x1b[12;40Rx", {0x2D78}},
      {"cursor position report, row 1", "\x1b[1;40Rx", {0x2D78}},
      {"Shift-F3 (not a position report)", "\x1b[1;2R", {0x5600}},
      {"DCS reply", "\x1bP1$r0m\x1b\\x", {0x2D78}},
      {"8-bit DCS reply",
       "\x90"
       "1$r0m\x1b\\x",
       {0x2D78}},
      {"APC string", "\x1b_Gi=31;OK\x1b\\x", {0x2D78}},
      {"PM and SOS strings", "\x1b^note\x1b\\\x1bXtext\x1b\\x", {0x2D78}},
      {"OSC longer than 512 bytes", "\x1b]11;" + std::string(2000, 'a') + "\x07x", {0x2D78}},
      {"string given up at CAN", "\x1bPabc\x18x", {0x2D78}},
      {"overlong UTF-8", "\xe0\x83\xa9x", {0x2D78}},
      {"SS3 broken off by an escape", "\x1bO\x1b[A", {0x4800}},
      {"SS3 that no key sends: Alt-O, then the byte", "\x1bOI", {0x1800, 0x1749}},
      {"Alt-Shift-X (not a string)", "\x1bX", {0x2D00}},
  };
  return rows;
}

class KeyTable : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyTable, EveryKeyGivesItsPcKeyWord) {
  for (const Row& row : table()) {
    KeyDecoder decoder(GetParam());
    decoder.push(row.bytes);
    Words words = decoder.take_keys();
    if (decoder.partial()) {
      const Words rest = decoder.take_partial();
      words.insert(words.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(words, row.words) << row.key;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyTable,
                         ::testing::Values("xterm", "tmux-256color", "screen", "no-such-terminal"),
                         [](const auto& p) {
                           std::string name = p.param;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// Key strings from terminfo that are not the shape of a sequence: the
// linux console's F1 to F5 (ESC [ [ A), rxvt's shifted keys (ESC [ 3 $).
// Without the type's description the same bytes are what they spell.
TEST(KeyDecoder, TerminalsOwnKeyStringsComeFromTerminfo) {
  struct TypedRow {
    const char* term;
    std::string bytes;
    Words words;
  };
  const std::vector<TypedRow> rows = {
      {"linux", "\x1b[[A", {0x3B00}},             // F1
      {"linux", "\x1b[[E", {0x3F00}},             // F5
      {"linux", "\x1b[[x", {0x2D78}},             // ESC [ [, no key's, dropped; then x
      {"no-such-terminal", "\x1b[[A", {0x1E41}},  // a sequence ending in [, then A
      {"rxvt", "\x1b[3$", {0x5300}},              // Shift-Del
      {"rxvt", "\x1b[7~", {0x4700}},              // Home
      {"no-such-terminal", "\x1b[3$", {}},        // no final byte: dropped
  };
  for (const TypedRow& row : rows) {
    KeyDecoder decoder(row.term);
    decoder.push(row.bytes);
    Words words = decoder.take_keys();
    const Words rest = decoder.take_partial();
    words.insert(words.end(), rest.begin(), rest.end());
    EXPECT_EQ(words, row.words) << row.term << " " << testing::PrintToString(row.bytes);
  }
}

// Esc alone cannot be told from the start of a sequence until the wait for
// more bytes has run out; a sequence split between reads still decodes.
TEST(KeyDecoder, LoneEscWaitsThenCountsAsEsc) {
  KeyDecoder decoder("tmux-256color");
  decoder.push("\x1b");
  EXPECT_TRUE(decoder.take_keys().empty());
  EXPECT_TRUE(decoder.partial());
  EXPECT_GT(decoder.partial_wait().count(), 0);
  EXPECT_EQ(decoder.take_partial(), Words{0x011B});
  EXPECT_FALSE(decoder.partial());
}

TEST(KeyDecoder, SequenceSplitBetweenReadsDecodesWhole) {
  KeyDecoder decoder("xterm");
  decoder.push("x\x1b[1;");
  EXPECT_EQ(decoder.take_keys(), Words{0x2D78});
  EXPECT_TRUE(decoder.partial());
  decoder.push("5D");
  EXPECT_EQ(decoder.take_keys(), Words{0x7300});
  EXPECT_FALSE(decoder.partial());
}

// More bytes than the library buffers at once, as a paste would bring.
TEST(KeyDecoder, LongInputLosesNoKey) {
  KeyDecoder decoder("xterm");
  const std::string bytes(5000, 'y');
  decoder.push(bytes);
  EXPECT_EQ(decoder.take_keys(), Words(5000, 0x1579));
}

// A terminal's reply split over reads of any size is dropped whole, and
// so is a mouse report; the keys around them are kept.
TEST(KeyDecoder, RepliesSplitBetweenReadsAreDropped) {
  const std::string bytes =
      "a\x1b]10;" + std::string(3000, 'q') + "\x1b\\b\x1b[M !!c\x1bP1$r0m\x1b\\d";
  for (const std::size_t piece : {1u, 2u, 7u, 100u, 512u}) {
    KeyDecoder decoder("xterm");
    Words words;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      decoder.push(bytes.substr(at, piece));
      const Words got = decoder.take_keys();
      words.insert(words.end(), got.begin(), got.end());
    }
    EXPECT_EQ(words, (Words{0x1E61, 0x3062, 0x2E63, 0x2064})) << "pieces of " << piece;
  }
}

}  // namespace
