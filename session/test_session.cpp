/*
 * Drives the test as a loop in which each phase method returns the phase to run next. The phases
 * share the session's fields, and step_ tells the error handlers how far the run had come.
 */
#include "session/test_session.h"

#include <new>

#include "core/errors.h"

namespace session {

// The choice of procedure, its seed and the state of chance_ are left as they are; the tallies
// wait for start_round.
void TestSession::reset() {
  answer = core::Text{};
  first_name = core::Text{};
  coarse_index = coarse_step_hz = fine_step_hz = 0;
  heard_coarse_index = fine_index = heard_fine_index = limit_hz = 0;
  false_presses = silent_intervals = 0;
  ended_at_ceiling = false;
  step_ = 0;
}

void TestSession::run() {
  try {
    run_phases();
  } catch (const core::Error& error) {
    life_.raise_error(error.code, step_);
  } catch (const core::BreakHonoured&) {
    life_.report_break();
  } catch (const std::bad_alloc&) {
    life_.raise_error(static_cast<int>(core::ErrorCode::OutOfStringSpace), step_);
  }
  life_.end_program();
}

void TestSession::run_phases() {
  TestPhase phase = TestPhase::Opening;
  for (;;) {
    switch (phase) {
      case TestPhase::Opening:
        phase = opening();
        break;
      case TestPhase::NameEntry:
        phase = name_entry();
        break;
      case TestPhase::Pause:
        phase = pause();
        break;
      case TestPhase::CoarseStage:
        phase = careful_ ? careful_coarse_stage() : coarse_stage();
        break;
      case TestPhase::FineStage:
        phase = careful_ ? careful_fine_stage() : fine_stage();
        break;
      case TestPhase::Result:
        phase = result();
        break;
      case TestPhase::RunAgain:
        phase = run_again();
        break;
      case TestPhase::End:
        // The loop has no exit of its own: it is left through end_program or an exception.
        life_.end_program();
    }
  }
}

void TestSession::wait_for_answer() {
  // Polls until a key comes, so answer is not empty afterwards.
  do answer = s_.console.poll_key();
  while (answer.empty());
}

}  // namespace session
