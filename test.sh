#!/bin/sh
# On Debian 12 or 13, from nothing but the base system: installs what the
# tests need where it is missing, builds everything, and runs every test.
# A sound server is installed only on a machine that has none.
set -eu
cd "$(dirname "$0")"
sh tools/packages.sh need test
exec make test
