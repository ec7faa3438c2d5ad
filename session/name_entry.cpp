// Step 120: the name entry.

#include "console/line_input.h"
#include "session/test_session.h"

namespace session {

TestPhase TestSession::name_entry() {
  auto& con = s_.console;
  at_step(120);
  con.clear_screen();
  con.set_colour(10);
  con.move_cursor(3, 18);
  // The prompt carries its own question mark, so read_line is told to add none; the result line
  // later prints this name.
  first_name = console::read_line(con, core::Text("What is your first name? "),
                                  console::QuestionMark::Omit, console::ItemEnd::NewLine);
  return TestPhase::Pause;
}

}  // namespace session
