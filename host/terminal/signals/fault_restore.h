#pragma once
// A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) leaves
// no way to run the program's ending steps. While the terminal is taken,
// the handler puts it back with async-signal-safe calls only (a write of
// bytes prepared beforehand, tcsetattr) and the process then dies by the
// signal, as it would have without the handler.

#include <termios.h>

#include <string>

namespace host::fault_restore {

// Catches the faults, on a stack of their own (a stack overflow is one);
// once per process, from the program's thread.
void install();
// From now on a fault writes `reset` to `out_fd` and sets `saved` on
// `in_fd`. `reset` is cut to 1024 bytes.
void arm(int in_fd, const termios& saved, int out_fd, const std::string& reset);
// A fault no longer touches the terminal.
void disarm();

}  // namespace host::fault_restore
