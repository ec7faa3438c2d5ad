// Steps 280 to 310: the result line, the notes under it and the run-again
// prompt.

#include "console/formatted_output.h"
#include "session/test_session.h"

namespace session {

namespace {

// Notes stand under the result line from its first column, each sentence
// broken between words to the rows' width.
constexpr std::int16_t kNoteColumn = 15;
constexpr int kPromptRow = 15;
constexpr int kLastPromptRow = 24;

// Fills each row with as many whole words as fit. A word longer than the width is not cut and gets
// a row to itself.
std::vector<std::string> note_rows(const std::string& sentence, std::size_t width) {
  std::vector<std::string> rows;
  std::string row;
  std::size_t at = 0;
  while (at < sentence.size()) {
    std::size_t end = sentence.find(' ', at);
    if (end == std::string::npos) end = sentence.size();
    const std::string word = sentence.substr(at, end - at);
    // The 1 is the joining space: at width 66 a row of 60 takes a word of 5 but not one of 6.
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(row);
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

}  // namespace

TestPhase TestSession::result() {
  auto& con = s_.console;
  at_step(280);
  con.move_cursor(12, 15);
  // show_notes starts from where this line leaves the cursor, so nothing may print or move it in
  // between.
  console::print_using(con, core::Text("&, your upper hearing limit is ##### hertz "),
                       {first_name, limit_hz}, console::ItemEnd::NewLine);
  const lifecycle::TestResult told = result_told();
  const int prompt_row = show_notes(result_notes(told));
  if (s_.result_observer) s_.result_observer(told);
  at_step(290);
  con.move_cursor(static_cast<std::int16_t>(prompt_row), 20);
  at_step(300);
  con.print_text(core::Text(" Run this program again (Y/N)?"), console::ItemEnd::NewLine);
  return TestPhase::RunAgain;
}

lifecycle::TestResult TestSession::result_told() const {
  // Formatted to five places like the line on the screen, then stripped of its padding: 8125
  // becomes " 8125" and then "8125".
  const std::string shown = console::format_number(limit_hz, 5);
  lifecycle::TestResult told;
  told.first_name = first_name;
  told.limit = shown.substr(shown.find_first_not_of(' '));
  told.false_presses = false_presses;
  told.silent_intervals = silent_intervals;
  told.careful = careful_;
  told.seed = careful_ ? seed_ : 0;
  told.ceiling_hz = search_ceiling_hz(s_.machine.speaker_output_rate());
  // A ceiling of 0 means the output rate is unknown, so no note can name a ceiling of 0 hertz.
  told.ended_at_ceiling = ended_at_ceiling && told.ceiling_hz > 0;
  told.output_changed = s_.machine.speaker_output_changed();
  return told;
}

std::vector<std::string> TestSession::result_notes(const lifecycle::TestResult& told) const {
  std::vector<std::string> notes;
  if (told.false_presses > 0 && told.careful) {
    notes.push_back(std::to_string(told.false_presses) + " of " +
                    std::to_string(told.silent_intervals) +
                    " silent intervals were answered; this result is not reliable.");
  } else if (told.false_presses > 0) {
    // Outside the careful procedure, heard() is the only source of false presses: a key for a tone
    // that could not sound.
    notes.push_back(std::to_string(told.false_presses) +
                    " of the tones you acknowledged could not sound on this output; this "
                    "result is not reliable.");
  }
  if (told.ended_at_ceiling) {
    notes.push_back("This output cannot sound tones above " + std::to_string(told.ceiling_hz) +
                    " hertz; your limit may be higher.");
  }
  if (told.output_changed) {
    notes.push_back(
        "The sound output changed during the test; run it again for a result on one output.");
  }
  return notes;
}

// Writes the notes from the row under the result line's last row; returns
// the prompt's row: its own, or the second row after the notes where they
// reach it.
int TestSession::show_notes(const std::vector<std::string>& notes) {
  auto& con = s_.console;
  int row = con.cursor().row;
  // Counts the columns from 15 to the last, both included: 66 on an 80-column screen.
  const std::size_t width = con.width() + 1u - kNoteColumn;
  for (const std::string& sentence : notes) {
    for (const std::string& text : note_rows(sentence, width)) {
      // Leaves only the inner loop, but row no longer changes, so later sentences stop here too.
      if (row >= kLastPromptRow - 1) break;
      con.move_cursor(static_cast<std::int16_t>(row++), kNoteColumn);
      con.print_text(core::Text(text), console::ItemEnd::Stay);
    }
  }
  if (notes.empty()) return kPromptRow;
  // row is already one below the last note, so row + 1 leaves a blank row: notes ending on row 14
  // put the prompt on 16.
  return std::min(std::max(kPromptRow, row + 1), kLastPromptRow);
}

TestPhase TestSession::run_again() {
  at_step(310);
  wait_for_answer();
  s_.console.clear_screen();
  // Goes back past the name and the pause, so the name and step sizes stay as set; start_round
  // clears the counts.
  if (answer_is_yes()) return TestPhase::CoarseStage;
  return TestPhase::End;
}

}  // namespace session
