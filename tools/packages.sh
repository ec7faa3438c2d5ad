#!/bin/sh
# The Debian packages that the project's goals need, and their installation
# where they are missing. The lists are the Makefile's, and the build's
# libraries those of debian/control; this script reads them itself so that
# it works before make is installed.
#   packages.sh need run|test|deb|web   installs what that goal needs
#   packages.sh list run|test|deb|web   prints it
#   packages.sh servers             prints the sound servers installed here
# As root it installs directly, as a member of the sudo group through sudo;
# anyone else is told in one sentence what to ask for, and nothing changes.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

installed() {
  # shellcheck disable=SC2016 # the format is dpkg-query's, not the shell's
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# A list from the Makefile: NAME := words, continued after backslashes.
makefile_list() {
  awk -v name="$1" '
    !on && $1 == name && $2 == ":=" { on = 1; sub(/^[^=]*=/, "") }
    on { more = sub(/\\[ \t]*$/, ""); printf "%s ", $0; if (!more) exit }
  ' "$top/Makefile"
}

# The libraries and build tools the program's build needs, from the
# Build-Depends of debian/control, the one list of them: each package once,
# without versions, debhelper's own left to the package build's list.
build_depends() {
  awk '
    /^[^ \t]/ { on = $1 == "Build-Depends:"; sub(/^[^:]*:/, "") }
    on { print }
  ' "$top/debian/control" | tr ',' '\n' | sed 's/[[(].*//; s/|.*//' | awk '$1 != "debhelper-compat" { print $1 }'
}

# A machine counts as having a sound server when one of these is installed
# (PipeWire's daemon or JACK without a PulseAudio service too); none is then
# installed, removed or enabled beside it.
servers() {
  for server in pulseaudio pipewire-pulse pipewire jackd2 jackd1; do
    if installed "$server"; then echo "$server"; fi
  done
}

list() {
  case $1 in
    run) makefile_list RUN_PACKAGES && build_depends ;;
    test)
      makefile_list RUN_PACKAGES && build_depends
      makefile_list TEST_PACKAGES
      makefile_list WEB_PACKAGES
      if [ -z "$(servers)" ]; then makefile_list SERVER_PACKAGES; fi
      ;;
    deb)
      makefile_list RUN_PACKAGES && build_depends
      makefile_list DEB_PACKAGES
      ;;
    web) makefile_list WEB_PACKAGES ;;
  esac
}

# The list one name a line, each once.
names() {
  list "$1" | tr -s ' ' '\n' | awk 'NF && !seen[$0]++'
}

in_sudo_group() {
  for group in $(id -nG); do
    case $group in sudo | admin | wheel) return 0 ;; esac
  done
  return 1
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Some builds of Node.js bring their own npm (not Debian's nodejs, with which
# Debian's npm conflicts): Debian's npm is asked for only where none runs.
provided() {
  case $1 in npm) command -v npm >/dev/null 2>&1 ;; *) return 1 ;; esac
}

need() {
  missing=""
  for package in $(names "$1"); do
    installed "$package" || provided "$package" || missing="$missing $package"
  done
  missing=${missing# }
  [ -n "$missing" ] || return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "These Debian packages are needed and this system has no apt-get to install them: $missing." >&2
    exit 1
  fi
  if [ "$(id -u)" != 0 ] && ! { command -v sudo >/dev/null 2>&1 && in_sudo_group; }; then
    echo "Please ask your administrator to install these Debian packages, then run this again: $missing." >&2
    exit 1
  fi
  echo "Installing: $missing"
  as_root apt-get -o DPkg::Lock::Timeout=600 -q update >/dev/null
  # shellcheck disable=SC2086 # one word per package
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y \
    install --no-install-recommends $missing
}

usage() {
  echo "usage: packages.sh need|list run|test|deb|web, or packages.sh servers" >&2
  exit 2
}

case ${1:-}:${2:-} in
  need:run | need:test | need:deb | need:web) need "$2" ;;
  list:run | list:test | list:deb | list:web) names "$2" ;;
  servers:) servers ;;
  *) usage ;;
esac
