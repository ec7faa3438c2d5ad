#pragma once
// The machine's screen as page text: each row a list of runs of cells that
// share one attribute, their codes already turned into the Unicode glyphs of
// code page 437 (UTF-8), as the terminal back end shows them.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/video.h"

namespace host::web {

struct Run {
  std::uint8_t attribute = 0x07;
  std::string text;  // UTF-8, one glyph per cell
  friend bool operator==(const Run&, const Run&) = default;
};

// The runs of one row, left to right, over the screen's width.
std::vector<Run> row_runs(const machine::Video& video, int row);

// Remembers what the page shows, so that only changed rows are sent again.
class ShownRows {
 public:
  // The rows that differ from what was last shown; they count as shown.
  std::vector<int> changed(const machine::Video& video);

 private:
  std::vector<std::vector<machine::Cell>> shown_;
};

}  // namespace host::web
