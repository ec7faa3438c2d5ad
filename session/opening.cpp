// Steps 10 to 110: the opening screen and the start key.

#include "console/key_codes.h"
#include "core/text_ops.h"
#include "session/test_session.h"

namespace session {

using console::ItemEnd;
using core::Text;

// Joins three characters by their codes into one text, so the instruction line and the bottom
// prompt show the same key.
Text TestSession::enter_key_picture() const {
  return core::join_text(core::join_text(core::char_text(17), core::char_text(196)),
                         core::char_text(217));
}

TestPhase TestSession::opening() {
  auto& con = s_.console;
  // run() passes the last recorded step to raise_error, so each number is set before the work it
  // covers.
  at_step(10);
  con.hide_key_labels();
  con.clear_screen();
  con.set_colour(6);
  con.move_cursor(1, 32);
  con.print_text(Text("QUORVANTELIDASKOPE"), ItemEnd::NewLine);

  at_step(20);
  con.set_colour(4);
  con.move_cursor(3, 36);
  con.print_text(Text("by Vexmard"), ItemEnd::NewLine);
  con.set_colour(7);
  con.move_cursor(6, 1);

  at_step(30);
  con.print_text(Text("      You will hear a tone (or not hear it) depending on your hearing."),
                 ItemEnd::NewLine);
  at_step(40);
  // An empty text with NewLine only moves down a row; the two here leave a gap before the next
  // sentence.
  con.print_text(Text(), ItemEnd::NewLine);
  at_step(50);
  con.print_text(Text(), ItemEnd::NewLine);

  at_step(60);
  con.print_spaces(9);
  con.print_text(Text("Your response will be monitored to control tone frequency."),
                 ItemEnd::NewLine);
  at_step(70);
  con.print_text(Text(), ItemEnd::NewLine);
  at_step(75);
  con.print_text(Text(), ItemEnd::NewLine);

  at_step(80);
  con.print_spaces(8);
  // Stay keeps the cursor on this row, so the key picture follows in its own colour and the
  // sentence then goes on in colour 7.
  con.print_text(Text("Indicate that you hear the tone by Pressing the "), ItemEnd::Stay);
  con.set_colour(31);
  con.print_text(enter_key_picture(), ItemEnd::Stay);
  con.set_colour(7);
  con.print_text(Text(" key ONCE.."), ItemEnd::NewLine);

  at_step(90);
  con.set_colour(6);
  con.move_cursor(23, 28);
  con.print_text(Text("Press "), ItemEnd::Stay);
  con.set_colour(31);
  con.print_text(enter_key_picture(), ItemEnd::Stay);
  con.set_colour(6);
  con.print_text(Text(" To Run Program"), ItemEnd::Stay);

  at_step(100);
  wait_for_answer();

  at_step(110);
  // One key decides: anything but Enter ends the program, with no second try.
  return answer == Text::of_byte(console::code::kEnter) ? TestPhase::NameEntry : TestPhase::End;
}

}  // namespace session
