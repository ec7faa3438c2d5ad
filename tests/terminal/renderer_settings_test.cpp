// The renderer's output as the terminal type and the user's settings
// allow it: no terminfo padding request ever sent, only 7-bit bytes
// outside a UTF-8 locale, no colour under NO_COLOR, and blinking done by
// the renderer where the terminal cannot blink.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "host/terminal/output/renderer.h"
#include "host/terminal/terminfo.h"
#include "terminal_model.h"

namespace {

using host::Renderer;
using host::TerminalCaps;
using host::TerminalSettings;
using machine::Video;
using terminal_test::TerminalModel;

TerminalCaps caps(const std::string& term, const TerminalSettings& settings = {}) {
  auto c = host::load_terminal_caps(term, settings);
  if (!c) throw std::runtime_error("no terminfo entry for " + term);
  return *c;
}

TerminalSettings settings(bool utf8, bool no_colour = false, const std::string& colour_term = "") {
  TerminalSettings s;
  s.utf8 = utf8;
  s.no_colour = no_colour;
  s.colour_term = colour_term;
  return s;
}

void put(Video& video, int row, int column, std::uint8_t code, std::uint8_t attribute) {
  video.set_cursor_position(row, column);
  video.write_char(code, attribute, 1);
}

// Every code, each in a different attribute, from the top-left corner.
void fill_every_code(Video& video) {
  for (int i = 0; i < 25 * 80; ++i) {
    put(video, i / 80, i % 80, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7));
  }
}

// Everything a run sends: the take-over, the whole screen, the cursor in
// both shapes, random changes, and the end.
std::string whole_run(Renderer& renderer, Video& video) {
  renderer.resize(80, 25);
  std::string out = renderer.take_over();
  fill_every_code(video);
  video.set_cursor_shape({6, 7});
  out += renderer.frame(video);
  video.set_cursor_shape({4, 7});
  std::mt19937 random(3);
  for (int k = 0; k < 300; ++k) {
    put(video, static_cast<int>(random() % 25), static_cast<int>(random() % 80),
        static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
  }
  out += renderer.frame(video);
  return out + renderer.release(video);
}

class PaddingTest : public ::testing::TestWithParam<const char*> {};

// vt100 and vt102 ask for padding after moves and attributes ("$<5>");
// tputs turns it into pad characters or nothing, never into text.
TEST_P(PaddingTest, NoPaddingRequestReachesTheTerminal) {
  const std::string term = GetParam();
  const host::terminfo::Description d(term);
  if (term.rfind("vt10", 0) == 0) {
    ASSERT_NE(d.string("cup").find("$<"), std::string::npos) << "the description asks for padding";
  }
  for (const bool utf8 : {true, false}) {
    Renderer renderer(caps(term, settings(utf8)));
    Video video;
    const std::string out = whole_run(renderer, video);
    EXPECT_EQ(out.find("$<"), std::string::npos) << term << (utf8 ? " UTF-8" : " 7-bit");
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, PaddingTest,
                         ::testing::Values("vt100", "vt102", "linux", "xterm-256color",
                                           "screen-256color"),
                         [](const auto& p) {
                           std::string name = p.param;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

struct SevenBit {
  const char* term;
  bool arrows;  // acsc has the arrows (and the block)
};

void PrintTo(const SevenBit& s, std::ostream* os) {
  *os << s.term;
}

class SevenBitTest : public ::testing::TestWithParam<SevenBit> {};

// Outside UTF-8: lines, corners and crossings from the line-drawing set,
// the rest as the nearest ASCII, and no byte above 0x7F.
TEST_P(SevenBitTest, PicturesDrawnWithLineDrawingAndAscii) {
  Renderer renderer(caps(GetParam().term, settings(false)));
  Video video;
  renderer.resize(80, 25);
  TerminalModel model(80, 25);
  std::string out = renderer.take_over();
  for (int code = 0; code < 256; ++code)
    put(video, code / 80, code % 80, static_cast<std::uint8_t>(code), 0x07);
  out += renderer.frame(video);
  for (const char byte : out) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
  model.feed(out);
  EXPECT_TRUE(model.faults().empty()) << model.faults().front();
  const bool arrows = GetParam().arrows;
  const std::pair<int, char32_t> expected[] = {{'A', U'A'},
                                               {130, U'e'},
                                               {196, U'─'},
                                               {205, U'─'},
                                               {179, U'│'},
                                               {186, U'│'},
                                               {218, U'┌'},
                                               {201, U'┌'},
                                               {217, U'┘'},
                                               {197, U'┼'},
                                               {206, U'┼'},
                                               {176, U'▒'},
                                               {248, U'°'},
                                               {0, U' '},
                                               {17, arrows ? U'←' : U'<'},
                                               {16, arrows ? U'→' : U'>'},
                                               {219, arrows ? U'█' : U'#'},
                                               {220, U'#'},
                                               {1, U'o'}};
  for (const auto& [code, glyph] : expected) {
    EXPECT_EQ(model.at(code / 80, code % 80).glyph, glyph) << "code " << code;
  }
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(model.at(code / 80, code % 80).glyph, static_cast<char32_t>(code)) << "code " << code;
  }
}

// Changes drawn one after another leave what a single full drawing of the
// same screen shows: the line-drawing set is entered and left where it must be.
TEST_P(SevenBitTest, ChangesLeaveWhatAFullDrawingShows) {
  const TerminalCaps c = caps(GetParam().term, settings(false));
  Renderer renderer(c);
  Video video;
  renderer.resize(80, 25);
  TerminalModel model(80, 25);
  model.feed(renderer.take_over());
  std::mt19937 random(11);
  for (int frame = 0; frame < 100; ++frame) {
    for (int k = 0; k < 30; ++k) {
      put(video, static_cast<int>(random() % 25), static_cast<int>(random() % 80),
          static_cast<std::uint8_t>(random() % 2 ? 176 + random() % 48 : random() % 256), 0x07);
    }
    model.feed(renderer.frame(video));
  }
  Renderer fresh(c);
  fresh.resize(80, 25);
  TerminalModel full(80, 25);
  full.feed(fresh.take_over() + fresh.frame(video));
  for (int r = 0; r < 25; ++r) ASSERT_EQ(model.row_text(r), full.row_text(r)) << "row " << r;
  EXPECT_TRUE(model.faults().empty()) << model.faults().front();
}

INSTANTIATE_TEST_SUITE_P(Terminals, SevenBitTest,
                         ::testing::Values(SevenBit{"vt100", false},
                                           SevenBit{"xterm-256color", false},
                                           SevenBit{"linux", true},
                                           SevenBit{"screen-256color", true}),
                         [](const auto& p) {
                           std::string name = p.param.term;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// NO_COLOR: no colour at all, in indexed or direct colour terminals; the
// intensity shows as bold, blinking and the cursor as always.
TEST(NoColourTest, NoColourSentAndEveryOtherAttributeKept) {
  for (const TerminalSettings& s : {settings(true, true), settings(true, true, "truecolor")}) {
    for (const char* term : {"xterm-256color", "linux", "tmux-256color"}) {
      Renderer renderer(caps(term, s));
      Video video;
      renderer.resize(80, 25);
      TerminalModel model(80, 25);
      model.feed(renderer.take_over());
      fill_every_code(video);
      video.set_cursor_position(5, 6);
      video.set_cursor_shape({6, 7});
      model.feed(renderer.frame(video));
      for (int i = 0; i < 25 * 80; ++i) {
        const auto& shown = model.at(i / 80, i % 80);
        const int attribute = video.cell(i / 80, i % 80).attribute;
        ASSERT_EQ(shown.fg, -1) << term << " cell " << i;
        ASSERT_EQ(shown.bg, -1) << term << " cell " << i;
        ASSERT_EQ(shown.bold, (attribute & 0x08) != 0) << term << " cell " << i;
        ASSERT_EQ(shown.blink, (attribute & 0x80) != 0) << term << " cell " << i;
      }
      EXPECT_TRUE(model.cursor_visible());
      EXPECT_EQ(model.cursor_row(), 5);
    }
  }
}

class EmulatedBlinkTest : public ::testing::Test {
 protected:
  static TerminalCaps without_blink() {
    TerminalCaps c = caps("xterm-256color");
    c.blink.clear();  // as a terminal whose description has none
    return c;
  }

  EmulatedBlinkTest() : renderer(without_blink()), model(80, 25) {
    renderer.resize(80, 25);
    model.feed(renderer.take_over());
    video.set_cursor_shape({0x26, 7});
    put(video, 3, 3, 'A', 0x8F);  // blinking white
    put(video, 3, 4, 0xDB, 0x8F);
    put(video, 3, 5, 'B', 0x0F);
    put(video, 3, 6, 'C', 0x87);
  }

  // The cells whose glyph changed with these bytes.
  std::vector<std::pair<int, int>> changes(const std::string& bytes) {
    TerminalModel before = model;
    model.feed(bytes);
    std::vector<std::pair<int, int>> changed;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        if (!(before.at(r, c) == model.at(r, c))) changed.emplace_back(r, c);
      }
    }
    return changed;
  }

  static constexpr Renderer::Clock::time_point kStart{10 * Renderer::kBlinkPhase};
  Renderer renderer;
  TerminalModel model;
  Video video;
};

TEST_F(EmulatedBlinkTest, BlinkingCellsToggleEachPhaseAndNothingElseIsSent) {
  model.feed(renderer.frame(video, kStart));
  EXPECT_EQ(model.at(3, 3).glyph, U'A');
  EXPECT_FALSE(model.at(3, 3).blink) << "the terminal is not asked to blink";
  ASSERT_EQ(renderer.next_blink_due(), kStart + Renderer::kBlinkPhase);
  EXPECT_EQ(renderer.frame(video, kStart + Renderer::kBlinkPhase / 2), "");
  const std::vector<std::pair<int, int>> blinking = {{3, 3}, {3, 4}, {3, 6}};
  EXPECT_EQ(changes(renderer.frame(video, kStart + Renderer::kBlinkPhase)), blinking);
  EXPECT_EQ(model.at(3, 3).glyph, U' ');
  EXPECT_EQ(model.at(3, 5).glyph, U'B');
  ASSERT_EQ(renderer.next_blink_due(), kStart + 2 * Renderer::kBlinkPhase);
  EXPECT_EQ(changes(renderer.frame(video, kStart + 2 * Renderer::kBlinkPhase)), blinking);
  EXPECT_EQ(model.at(3, 4).glyph, U'█');
  EXPECT_TRUE(model.faults().empty()) << model.faults().front();
}

// The host is woken for blinking only while blinking cells are on the
// screen, and the end leaves them visible.
TEST_F(EmulatedBlinkTest, NoWakeWithoutBlinkingCellsAndTheEndShowsThem) {
  model.feed(renderer.frame(video, kStart + Renderer::kBlinkPhase));
  EXPECT_EQ(model.at(3, 6).glyph, U' ');
  model.feed(renderer.release(video));
  EXPECT_EQ(model.at(3, 6).glyph, U'C');
  put(video, 3, 3, 'A', 0x0F);
  put(video, 3, 4, 'A', 0x0F);
  put(video, 3, 6, 'A', 0x0F);
  renderer.frame(video, kStart);
  EXPECT_EQ(renderer.next_blink_due(), std::nullopt);
  Renderer blinking_terminal(caps("xterm-256color"));
  blinking_terminal.resize(80, 25);
  put(video, 3, 3, 'A', 0x8F);
  blinking_terminal.frame(video, kStart);
  EXPECT_EQ(blinking_terminal.next_blink_due(), std::nullopt) << "the terminal blinks them";
}

}  // namespace

namespace {

// The settings as the environment gives them: the locale's character set
// by LC_ALL, LC_CTYPE and LANG in that order, also for a locale that is
// not installed; NO_COLOR only when not empty.
TEST(SettingsTest, FromTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"C", nullptr, "C.UTF-8", false},        {"C.UTF-8", nullptr, "C", true},
      {nullptr, "C", "C.UTF-8", false},        {nullptr, nullptr, "C.UTF-8", true},
      {"xx_YY.UTF-8", nullptr, nullptr, true}, {"xx_YY", nullptr, "C.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] :
         {std::pair{"LC_ALL", c.lc_all}, {"LC_CTYPE", c.lc_ctype}, {"LANG", c.lang}}) {
      if (value == nullptr) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value, 1);
      }
    }
    EXPECT_EQ(host::settings_from_environment().utf8, c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  ::setenv("NO_COLOR", "", 1);
  EXPECT_FALSE(host::settings_from_environment().no_colour);
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_TRUE(host::settings_from_environment().no_colour);
}

// alacritty is known by its own variables as well as by TERM: under
// TERM=xterm-256color, whose description claims blink, the program still
// blinks the characters itself.
TEST(SettingsTest, AlacrittyByItsEnvironment) {
  struct Case {
    const char* window_id;
    const char* socket;
    bool alacritty;
  };
  const Case cases[] = {{nullptr, nullptr, false},
                        {"", nullptr, false},
                        {"94489280513", nullptr, true},
                        {nullptr, "/run/user/1000/Alacritty-:0-4242.sock", true}};
  for (const Case& c : cases) {
    for (const auto& [name, value] :
         {std::pair{"ALACRITTY_WINDOW_ID", c.window_id}, {"ALACRITTY_SOCKET", c.socket}}) {
      if (value == nullptr) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value, 1);
      }
    }
    const TerminalSettings s = host::settings_from_environment();
    EXPECT_EQ(s.alacritty, c.alacritty) << (c.window_id ? c.window_id : "-");
    EXPECT_EQ(caps("xterm-256color", s).blink.empty(), c.alacritty);
  }
  ::unsetenv("ALACRITTY_WINDOW_ID");
  ::unsetenv("ALACRITTY_SOCKET");
}

}  // namespace
