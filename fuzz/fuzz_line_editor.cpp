// The line editor on arbitrary key words: it never crashes, the line holds at
// most 255 characters, the cursor stays on the cell of edit_index counted
// from entry_start, and the cells from entry_start show the line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/line_editor.h"
#include "console/line_input.h"
#include "core/errors.h"
#include "tests/support/rig.h"

namespace {

// Caps the key words handled for one input: 3 setup bytes and 1000 pairs, so bytes past the 2003rd
// have no effect.
constexpr std::size_t kMostKeys = 1000;

void check(bool ok) {
  if (!ok) std::abort();
}

// Positions count from 1, so the sum is taken from 0 and 1 is added back at the end. With start
// row 2, column 79, index 3 and width 80, linear is 80 + 78 + 3 = 161, which gives row 3, column
// 2. The row has no upper bound here: if the screen scrolls, the checks hold only when entry_start
// moves with it.
console::ScreenPosition cell_of(console::ScreenPosition start, std::size_t index, int width) {
  const std::size_t linear =
      static_cast<std::size_t>((start.row - 1) * width + start.column - 1) + index;
  return {static_cast<std::uint8_t>(linear / static_cast<std::size_t>(width) + 1),
          static_cast<std::uint8_t>(linear % static_cast<std::size_t>(width) + 1)};
}

void check_editor(const testing_support::ServiceRig& rig, const console::LineEditor& editor) {
  const int width = rig.machine.video().width();
  const std::string_view line = editor.line();
  check(line.size() <= console::LineEditor::kMaxLength);
  // Equality is allowed: the cursor may stand just past the last character.
  check(editor.edit_index() <= line.size());
  check(rig.services.console.cursor() == cell_of(editor.entry_start(), editor.edit_index(), width));
  check(editor.entry_end() == cell_of(editor.entry_start(), line.size(), width));
  for (std::size_t i = 0; i < line.size(); ++i) {
    const console::ScreenPosition at = cell_of(editor.entry_start(), i, width);
    check(rig.machine.video().cell(at.row - 1, at.column - 1).code ==
          static_cast<std::uint8_t>(line[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  testing_support::ServiceRig rig((data[0] & 1) != 0 ? 3 : 1);  // 80 or 40 columns
  console::Console& con = rig.con;
  con.place_cursor({static_cast<std::uint8_t>(1 + data[1] % 24),
                    static_cast<std::uint8_t>(1 + data[2] % con.width())});
  console::LineEditor editor(con);
  editor.begin();
  // Two bytes make one key word; an odd byte at the end is ignored.
  for (std::size_t i = 3, keys = 0; i + 1 < size && keys < kMostKeys; i += 2, ++keys) {
    try {
      // A true result leaves the loop before the check below, so the check after the loop covers
      // this last state.
      if (editor.handle(console::KeyPress{data[i], data[i + 1]})) break;
    } catch (const core::BreakHonoured&) {
      // A Break must leave insert mode off, whatever the earlier keys set.
      check(!con.insert_mode);
      break;
    }
    check_editor(rig, editor);
  }
  check_editor(rig, editor);
  (void)console::convert_line(editor.line());
  return 0;
}
