/*
 * Finds the rows of the screen that changed and cuts a row into runs of one attribute for the
 * page. ShownRows::changed names the rows to send, and row_runs then builds each from the same
 * video.
 */
#include "host/web/screen_runs.h"

#include "host/terminal/cp437.h"

namespace host::web {

std::vector<Run> row_runs(const machine::Video& video, int row) {
  std::vector<Run> runs;
  for (int column = 0; column < video.width(); ++column) {
    const machine::Cell& cell = video.cell(row, column);
    if (runs.empty() || runs.back().attribute != cell.attribute)
      runs.push_back({cell.attribute, {}});
    append_utf8(runs.back().text, cp437_to_unicode(cell.code));
  }
  return runs;
}

std::vector<int> ShownRows::changed(const machine::Video& video) {
  const auto width = static_cast<std::size_t>(video.width());
  // The size test comes first because front() needs a row. The emptied rows differ from any row
  // with cells, so a first call or a new width reports the whole screen.
  if (shown_.size() != machine::Video::kRows || shown_.front().size() != width) {
    shown_.assign(machine::Video::kRows, {});
  }
  std::vector<int> rows;
  for (int row = 0; row < machine::Video::kRows; ++row) {
    std::vector<machine::Cell> cells(width);
    for (std::size_t column = 0; column < width; ++column) {
      cells[column] = video.cell(row, static_cast<int>(column));
    }
    auto& shown = shown_[static_cast<std::size_t>(row)];
    if (cells == shown) continue;
    shown = std::move(cells);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace host::web
