#!/bin/sh
# On Debian 12 or 13, from nothing but the base system: installs what
# running the program needs where it is missing (make, the compiler, the
# libraries' development files), builds it, and runs the test in this
# terminal; its arguments go to the program, and its exit status is the
# program's.
set -eu
cd "$(dirname "$0")"
sh tools/packages.sh need run
make -s program
exec "./${BUILD:-build}/quorvantelidaskope" "$@"
