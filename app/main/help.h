// The text of --help: the usage, the options, the keys and the exit codes.
// The manual page says the same at length.

#pragma once

namespace app {

// One string, joined by the compiler from adjacent literals, that main.cpp writes to standard
// output when --help is the sole argument. That happens before the check for a terminal, so the
// text can also go to a pipe or a file. It goes out through fputs, which adds no newline and reads
// no format: each line carries its own \n, and a percent sign would need no doubling. Being
// inline, the constant may be defined in this header for several source files.
inline constexpr const char* kHelpText =
    "Usage: quorvantelidaskope [--help | --version]\n"
    "A hearing test: tones of rising pitch on the sound output, acknowledged with keys.\n"
    "Run it in a terminal of at least 80 columns by 24 rows.\n"
    "\n"
    "Options:\n"
    "  --help           print this help and end\n"
    "  --version        print the name and version and end\n"
    "\n"
    "Keys:\n"
    "  Opening screen   Enter starts the test; any other key ends the program.\n"
    "  Name             type your first name and press Enter.\n"
    "  Coarse stage     Enter for each tone you hear (5000 to 30000 Hz); any other\n"
    "                   key, or none within about 4.5 s, means not heard.\n"
    "  Fine stage       Y for each tone you hear (steps of 125 Hz).\n"
    "  Result           Y runs the test again; any other key ends the program.\n"
    "  Ctrl-C           an ordinary key: it ends the name entry and the program.\n"
    "  Ctrl-Break       (the Break key, or SIGINT) silences a tone at once; not heard.\n"
    "\n"
    "Exit status:\n"
    "  0                ended at the listener's key\n"
    "  1                could not run or go on (no terminal, no sound output, the\n"
    "                   output lost); one sentence on standard error says why\n"
    "  2                a bad command line\n"
    "  128+N            ended by signal N (SIGTERM, SIGHUP, SIGQUIT), the terminal\n"
    "                   put back\n"
    "\n"
    "After a forced end (kill -KILL), type 'reset'. See quorvantelidaskope(1).\n";

}  // namespace app
