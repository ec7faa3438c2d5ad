// Steps 280 to 310: the result line and the run-again prompt.

#include "console/formatted_output.h"
#include "session/test_session.h"

namespace session {

TestPhase TestSession::result() {
  auto& con = s_.console;
  at_step(280);
  con.move_cursor(12, 15);
  console::print_using(con, core::Text("&, your upper hearing limit is ##### hertz "),
                       {first_name, limit_hz}, console::ItemEnd::NewLine);
  tell_result();
  at_step(290);
  con.move_cursor(15, 20);
  at_step(300);
  con.print_text(core::Text(" Run this program again (Y/N)?"), console::ItemEnd::NewLine);
  return TestPhase::RunAgain;
}

void TestSession::tell_result() const {
  if (!s_.result_observer) return;
  const std::string shown = console::format_number(limit_hz, 5);
  s_.result_observer(first_name, std::string_view(shown).substr(shown.find_first_not_of(' ')));
}

TestPhase TestSession::run_again() {
  at_step(310);
  wait_for_answer();
  s_.console.clear_screen();
  if (answer_is_yes()) return TestPhase::CoarseStage;
  return TestPhase::End;
}

}  // namespace session
