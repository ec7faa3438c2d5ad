#include "app/program.h"

#include "lifecycle/lifecycle.h"
#include "session/test_session.h"

namespace app {

int run_program(machine::Machine& machine) {
  lifecycle::Services services(machine);
  lifecycle::Lifecycle life(services);
  session::TestSession session(services, life);
  try {
    life.start_up(session);
  } catch (const machine::ProgramEnd& end) {
    return end.exit_code;
  } catch (const machine::HostStop&) {
    life.put_back();
    throw;
  }
}

}  // namespace app
