#pragma once

#include "machine/machine.h"

namespace app {

// Runs the whole program on a machine; returns its exit code.
int run_program(machine::Machine& machine);

}  // namespace app
