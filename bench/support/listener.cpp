/*
 * Plays the listener by script, waiting for known text before the first keys and the name, then
 * pacing its answers with one-second reads.
 */
#include "listener.h"

namespace bench {

Clock::time_point opening_screen(PtyProgram& program) {
  return wait_for(program.fd, "To Run Program", program.seen);
}

bool start_tones(PtyProgram& program) {
  // Starts empty, so a prompt already in program.seen cannot match.
  std::string seen;
  if (!type(program, "\r") ||
      wait_for(program.fd, "What is your first name?", seen) == Clock::time_point{}) {
    return false;
  }
  return type(program, "Ann\r");
}

void answer_tones(PtyProgram& program, double seconds) {
  for (double t = 0; t < seconds; t += 1.0) {
    if (!type(program, "\r")) return;
    program.seen += drain(program.fd, 1.0);
  }
}

}  // namespace bench
