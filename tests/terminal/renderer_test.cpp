// The renderer, read back through a model terminal: what the terminal
// shows after each frame, for the terminal types the program meets.

#include "host/terminal/output/renderer.h"

#include <gtest/gtest.h>

#include <random>

#include "host/code_page/cp437.h"
#include "terminal_model.h"

namespace {

using host::Renderer;
using host::TerminalCaps;
using machine::Video;
using terminal_test::TerminalModel;

// Throws where the terminfo entry is missing, so a machine without it fails the test instead of
// skipping the check. Settings other than colour_term keep their defaults.
TerminalCaps caps(const std::string& term, const std::string& colour_term = "") {
  auto c = host::load_terminal_caps(term, host::TerminalSettings{colour_term});
  if (!c) throw std::runtime_error("no terminfo entry for " + term);
  return *c;
}

// The PC order of colours, blue first, against the terminal's, red first.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by the PC colour number directly, without kTerminalColour. Entry 6 breaks the pattern:
// 0xAA5500, not 0xAAAA00.
constexpr int kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Setup {
  std::string term;
  std::string colour_term;
  int columns;
  int rows;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Setup.
void PrintTo(const Setup& s, std::ostream* os) {
  *os << s.term << ' ' << s.columns << 'x' << s.rows << ' ' << s.colour_term;
}

class RendererTest : public ::testing::TestWithParam<Setup> {
 protected:
  // The size is set before the take-over, and the take-over's bytes go to the model, so that later
  // frames are read in the modes they were sent for.
  RendererTest()
      : renderer(caps(GetParam().term, GetParam().colour_term)),
        model(GetParam().columns, GetParam().rows) {
    renderer.resize(GetParam().columns, GetParam().rows);
    model.feed(renderer.take_over());
    video.set_cursor_shape(kHidden);  // as the program's start-up leaves it
  }

  static constexpr machine::CursorShape kHidden{0x26, 7};

  // A frame holds just what changed since the one before, so its bytes must reach the model once
  // and in order.
  void show() { model.feed(renderer.frame(video)); }

  // Moves the machine's cursor too, so a test that checks the cursor places it after its last put.
  void put(int row, int column, std::uint8_t code, std::uint8_t attribute) {
    video.set_cursor_position(row, column);
    video.write_char(code, attribute, 1);
  }

  // Every drawn cell shows its glyph in its colours; nothing else was sent.
  void expect_model_matches() {
    const bool true_colour = caps(GetParam().term, GetParam().colour_term).true_colour;
    // An 80x24 terminal has no room for the machine's last row, and on a taller one the rows below
    // the machine's screen are not compared.
    const int rows = std::min(GetParam().rows, Video::kRows);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < video.width(); ++c) {
        const machine::Cell& cell = video.cell(r, c);
        const auto& shown = model.at(r, c);
        // Attribute 0x9C gives fg 12, bg 1 and blink; in indexed colour the model must show fg
        // kTerminalColour[4] + 8 = 9 and bg kTerminalColour[1] = 4.
        const int fg = cell.attribute & 0x0F;
        const int bg = (cell.attribute >> 4) & 0x07;
        ASSERT_EQ(shown.glyph, host::cp437_to_unicode(cell.code)) << r << "," << c;
        if (true_colour) {
          // The model marks direct colours with bit 24, which keeps direct black, 0x1000000, apart
          // from indexed colour 0.
          ASSERT_EQ(shown.fg, 0x1000000 | kPalette[fg]) << r << "," << c;
          ASSERT_EQ(shown.bg, 0x1000000 | kPalette[bg]) << r << "," << c;
        } else {
          ASSERT_EQ(shown.fg, kTerminalColour[fg & 7] + (fg & 8)) << r << "," << c;
          ASSERT_EQ(shown.bg, kTerminalColour[bg]) << r << "," << c;
        }
        ASSERT_EQ(shown.blink, (cell.attribute & 0x80) != 0) << r << "," << c;
      }
    }
    // The message is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(model.faults().empty()) << model.faults().front();
  }

  Renderer renderer;
  TerminalModel model;
  Video video;
};

// Every code and every attribute, then a long run of random changes: after
// each frame the terminal shows exactly the machine's cells.
TEST_P(RendererTest, TerminalShowsEveryCellAfterEveryFrame) {
  // 7 is odd, so i * 7 modulo 256 takes all 256 values: cell 37 gets 259 - 256 = attribute 3.
  for (int i = 0; i < 25 * 80; ++i) {
    put(i / 80, i % 80, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7));
  }
  show();
  expect_model_matches();
  // The fixed seed lets a failing run be repeated.
  std::mt19937 random(7);
  for (int frame = 0; frame < 200; ++frame) {
    const int changes = static_cast<int>(random() % 40);
    for (int k = 0; k < changes; ++k) {
      put(static_cast<int>(random() % 25), static_cast<int>(random() % 80),
          static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
    }
    // Frames 0, 50, 100 and 150 also scroll rows 0 to 23, changing many cells at once while row 24
    // stays.
    if (frame % 50 == 0) video.scroll_up(0, 0, 23, 79, 1, 0x07);
    show();
    expect_model_matches();
  }
}

TEST_P(RendererTest, UnchangedScreenSendsNothingAndOneCellSendsOneGlyph) {
  show();
  EXPECT_EQ(renderer.frame(video), "");
  put(10, 79, 'x', 0x07);
  const std::string bytes = renderer.frame(video);
  // The bytes are fed by hand because frame() has already counted them as sent; show() would get
  // nothing more.
  model.feed(bytes);
  // The neighbours are blank, so redrawing them would put spaces in the output.
  EXPECT_EQ(bytes.find(' '), std::string::npos) << "only the changed cell is sent";
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'x'), 1);
  expect_model_matches();
}

TEST_P(RendererTest, CursorShowsWithTheMachinesShapeAndPlace) {
  // Without a style capability nothing sets the style, and the model's stays 0.
  const bool has_style = !caps(GetParam().term).cursor_style.empty();
  show();
  EXPECT_FALSE(model.cursor_visible());
  video.set_cursor_position(2, 42);
  video.set_cursor_shape({6, 7});
  show();
  EXPECT_TRUE(model.cursor_visible());
  EXPECT_EQ(model.cursor_row(), 2);
  EXPECT_EQ(model.cursor_column(), 42);
  EXPECT_EQ(model.cursor_style(), has_style ? 3 : 0);  // blinking underline
  video.set_cursor_shape({4, 7});
  show();
  EXPECT_EQ(model.cursor_style(), has_style ? 1 : 0);  // blinking block
  video.set_cursor_shape(kHidden);
  show();
  EXPECT_FALSE(model.cursor_visible());
  EXPECT_TRUE(model.faults().empty());
}

// The end: the last frame stays, colours are reset, and the cursor shows
// where the program's cursor stands, for the shell's prompt.
TEST_P(RendererTest, ReleaseLeavesTheFrameAndTheCursorAtTheProgramsPlace) {
  // No show() follows, so release() itself has to draw the Q.
  put(0, 31, 'Q', 0x06);
  video.set_cursor_position(23, 0);
  model.feed(renderer.release(video));
  expect_model_matches();
  // The fixture hid the cursor, so release() must show it whatever the machine's shape.
  EXPECT_TRUE(model.cursor_visible());
  EXPECT_EQ(model.cursor_row(), 23);
  EXPECT_EQ(model.cursor_column(), 0);
  EXPECT_TRUE(model.attributes_reset());
  EXPECT_FALSE(model.keypad_transmit());
}

TEST_P(RendererTest, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  put(0, 0, 'A', 0x07);
  renderer.resize(60, 20);
  // A model of its own, since the fixture's has the full size and never sees the notice.
  TerminalModel small(60, 20);
  small.feed(renderer.frame(video));
  // rfind from position 0 returns 0 only where the row begins with the text, whose 54 characters
  // fit in 60 columns.
  EXPECT_EQ(small.row_text(0).rfind("Please make this window at least 80 columns by 24 rows", 0),
            0u)
      << small.row_text(0);
  EXPECT_FALSE(small.cursor_visible());
  put(0, 1, 'B', 0x07);
  EXPECT_EQ(renderer.frame(video), "") << "the notice stays while the window is small";
  renderer.resize(GetParam().columns, GetParam().rows);
  show();
  // Both A and B must appear, though neither was drawn while the notice stood.
  expect_model_matches();
}

INSTANTIATE_TEST_SUITE_P(Terminals, RendererTest,
                         ::testing::Values(Setup{"xterm", "", 80, 25},
                                           Setup{"tmux-256color", "", 80, 24},
                                           Setup{"screen", "", 100, 30},
                                           Setup{"tmux-256color", "truecolor", 80, 25}),
                         [](const auto& p) {
                           std::string name = p.param.term + "_" + std::to_string(p.param.columns) +
                                              "x" + std::to_string(p.param.rows);
                           // Names must be unique within the suite, and googletest takes only
                           // letters, digits and underscores: the last setup becomes
                           // tmux_256color_80x25_truecolour.
                           if (!p.param.colour_term.empty()) name += "_truecolour";
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
