// The phases around the search that are not built yet: the name stays
// empty, and the program ends after the search.

#include "session/test_session.h"

namespace session {

TestPhase TestSession::name_entry() {
  at_step(120);
  return TestPhase::Pause;
}

TestPhase TestSession::result() {
  return TestPhase::End;
}
TestPhase TestSession::run_again() {
  return TestPhase::End;
}

}  // namespace session
