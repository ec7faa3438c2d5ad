#!/bin/sh
# On Debian 12, from nothing but the base system: installs what running the
# program needs where it is missing (make, the compiler, the libraries'
# development files), builds it, and runs the test in this terminal.
set -eu
cd "$(dirname "$0")"
sh tools/packages.sh need run
exec make run
