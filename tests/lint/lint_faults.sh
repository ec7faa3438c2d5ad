#!/bin/sh
# Feeds `make -k lint` a copy of the tree with one fault of each kind that
# lint checks, each in a file of its own, and expects every check to fail on
# its fault, naming the file: a check that passes a fault checks nothing.
# An empty file list must fail too.
#   lint_faults.sh SOURCE_DIR JOBS
set -u
src=$1 jobs=$2
work=$(mktemp -d /tmp/qvk-lint-faults.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
failures=0
fail() { echo "lint_faults: $*"; failures=$((failures + 1)); }

# 1. A copy of the sources, without build folders or version control.
tree=$work/tree
mkdir "$tree"
tar -C "$src" -cf - --exclude=./.git --exclude='./build*' --exclude='./obj-*' \
  --exclude-tag-all=CMakeCache.txt . | tar -C "$tree" -xf - || exit 1

# 2. The faults. The tidy and include faults are formatted as the style asks,
# so that only their own check can refuse them.
printf 'namespace core {\nint  lint_fault_format ( ) {return 1;}\n}\n' >"$tree/core/lint_fault_format.cpp"
cat >>"$tree/core/rounding.cpp" <<'EOC'
namespace core {
bool lint_fault_tidy(bool b) {
  if (b) return true;
  return false;
}
}  // namespace core
EOC
# The page's own C++ (web_host.cpp is built for the page only) is checked
# against its WebAssembly target by lint-tidy-web.
cat >>"$tree/host/web/web_host.cpp" <<'EOC'
namespace host::web {
bool lint_fault_tidy_web(bool b) {
  if (b) return true;
  return false;
}
}  // namespace host::web
EOC
printf '#pragma once\n#include "session/test_session.h"\n' >"$tree/machine/lint_fault_include.h"
# shellcheck disable=SC2016 # the fault is the unquoted $1 in the script written
printf '#!/bin/sh\necho $1\n' >"$tree/tools/lint_fault.sh"
printf 'import os\n' >"$tree/tools/lint_fault.py"
printf 'not_defined_anywhere();\n' >"$tree/host/web/page/lint-fault.js"

# 3. Every check fails, on its own fault.
out=$work/lint.log
make -C "$tree" -k --no-print-directory lint BUILD="$work/build" JOBS="$jobs" >"$out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "make lint passed a tree with faults"
expect() {
  grep -q "lint-$1\] Error" "$out" || fail "lint-$1 passed its fault"
  grep -q "$2" "$out" || fail "lint-$1 did not name $2"
}
expect format lint_fault_format.cpp
expect tidy "rounding.cpp.*readability-simplify-boolean-expr"
expect tidy-web "web_host.cpp.*readability-simplify-boolean-expr"
expect includes "lint_fault_include.h: includes session/"
expect shell "lint_fault.sh"
expect python "lint_fault.py"
expect js "lint-fault.js"

# 4. A file list that comes out empty fails, with a sentence.
mkdir "$work/empty"
if /usr/bin/python3 "$tree/tests/lint/source_files.py" "$work/empty" '*.py' 2>"$work/empty.err"; then
  fail "an empty file list passed"
fi
grep -q "No file matching" "$work/empty.err" || fail "an empty file list gave no sentence"

if [ "$failures" -ne 0 ]; then
  echo "--- make lint said:"
  cat "$out"
  exit 1
fi
echo "lint_faults: each of the seven checks failed on its fault"
