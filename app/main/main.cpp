// The program's entry on a real terminal.

#include <unistd.h>

#include <cstdio>

#include "app/program.h"
#include "host/terminal/terminal_host.h"
#include "machine/machine.h"

int main() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("quorvantelidaskope: standard input and output must be a terminal.\n", stderr);
    return 1;
  }
  host::TerminalHost terminal;
  machine::Machine machine(terminal);
  terminal.attach(machine);
  const int code = app::run_program(machine);
  terminal.finish();
  return code;
}
