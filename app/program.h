#pragma once

#include "machine/machine.h"

namespace app {

// Runs the whole program on a machine; returns its exit code. A HostStop
// from the host runs the ending steps and is passed on to the caller.
int run_program(machine::Machine& machine);

}  // namespace app
