#!/usr/bin/env bash
# Compiles every header of the project alone, so that each includes what it uses whatever the
# standard library's own headers happen to pull in (they pull in less with each GCC).
# Usage: scripts/check-headers.sh [compiler]   (g++ by default; JOBS parallel compiles)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CXX="${1:-g++}"
JOBS="${JOBS:-$(nproc)}"
# The Python headers: those of PYTHON, else of the project's virtual environment.
PY="${PYTHON:-$ROOT/.venv/bin/python}"
PY_INCLUDE="$("$PY" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')"

cd "$ROOT"
# Prints the compiler's complaints about one header when it does not compile alone.
check() {
  local header="$1" out
  if ! out="$(printf '#include "%s"\n' "$header" |
      "$CXX" -std=c++2b -fsyntax-only -Wall -Wextra -Wno-missing-field-initializers -I. -Isrc -Itests \
        -Ibench -I"$PY_INCLUDE" -I/usr/include/postgresql -x c++ - 2>&1)"; then
    printf '%s\n' "$out" | sed "s|^|$header: |"
  fi
}
export -f check
export CXX PY_INCLUDE
found="$(find src tests bench fuzz -name '*.hpp' -print0 | sort -z |
  xargs -0 -n 1 -P "$JOBS" bash -c 'check "$1"' _ 2>&1)"
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  echo "check-headers: some headers do not compile alone" >&2
  exit 1
fi
echo "check-headers: every header compiles alone with $("$CXX" -dumpfullversion)"
