#pragma once
// A scripted listener at the program's terminal: it starts the test and
// then answers every tone, so that the next tone follows it without a gap
// and a tone sounds all the while.

#include "pty_program.h"

namespace bench {

// The opening screen's first frame, or the zero time point if none came.
Clock::time_point opening_screen(PtyProgram& program);
// Enter at the opening screen, then a name: the first tone starts.
bool start_tones(PtyProgram& program);
// Enter once a second for `seconds`. A tone lasts 2.75 s, and an answer
// typed while one sounds waits for the next, so there is always one ready.
void answer_tones(PtyProgram& program, double seconds);

}  // namespace bench
