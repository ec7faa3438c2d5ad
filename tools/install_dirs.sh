#!/bin/sh
# The folders that `make install` makes, so that `make uninstall` removes
# them again once they are empty, and never one that was there before (on
# Debian /usr/local/bin and /usr/local/share/man come with the system).
#   install_dirs.sh record RECORD DIR...   notes each of DIR and its parents
#                                          that does not exist yet
#   install_dirs.sh remove RECORD TOP      removes the noted folders at or
#                                          under TOP that are empty, deepest
#                                          first, and the record
set -eu

record() {
  list=$1
  shift
  for dir; do
    while [ ! -d "$dir" ]; do
      echo "$dir"
      dir=$(dirname "$dir")
    done
  done >>"$list"
}

remove() {
  list=$1 top=${2%/}
  [ -f "$list" ] || return 0
  sort -ru "$list" | while IFS= read -r dir; do
    case $dir in "$top" | "$top"/*) rmdir "$dir" 2>/dev/null || true ;; esac
  done
  rm -f "$list"
}

case ${1:-} in
  record) shift && record "$@" ;;
  remove) shift && remove "$@" ;;
  *) echo "usage: install_dirs.sh record RECORD DIR... | remove RECORD TOP" >&2; exit 2 ;;
esac
