// The phases after the opening screen that are not built yet end the program.

#include "session/test_session.h"

namespace session {

TestPhase TestSession::name_entry() { return TestPhase::End; }
TestPhase TestSession::pause() { return TestPhase::End; }
TestPhase TestSession::coarse_stage() { return TestPhase::End; }
TestPhase TestSession::fine_stage() { return TestPhase::End; }
TestPhase TestSession::result() { return TestPhase::End; }
TestPhase TestSession::run_again() { return TestPhase::End; }
void TestSession::response_window() {}

}  // namespace session
