/*
 * Turns a ProgramEnd thrown during start_up into the exit code; host exceptions travel on after
 * put_back.
 */
#include "app/program.h"

namespace app {

int Program::run() {
  try {
    life_.start_up(session_);
  } catch (const machine::ProgramEnd& end) {
    return end.exit_code;
  } catch (const machine::HostStop&) {
    life_.put_back();
    throw;
  } catch (const machine::HostFailure&) {
    life_.put_back();
    throw;
  }
}

}  // namespace app
