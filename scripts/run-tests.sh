#!/usr/bin/env bash
# Runs the C++ unit tests (ctest) and the Python suite (pytest) against one build tree.
# Both always run; the exit status is non-zero when either fails.
set -uo pipefail
# Both made absolute: the C++ suite runs from inside the build folder.
BUILD="$(cd "$1" && pwd)"
PY="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

status=0
# Tests talk to local servers; a proxy from the environment must not intercept them.
export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
export no_proxy="$NO_PROXY"
echo "== C++ unit tests"
(cd "$BUILD" && "$(dirname "$PY")/ctest" --output-on-failure -j "$(nproc)") || status=1

echo "== Python tests"
export PYTHONPATH="$BUILD/python${PYTHONPATH:+:$PYTHONPATH}"
if [ "${VASKOR_ASAN:-0}" = "1" ]; then
  # The interpreter is not built with the sanitizer: load its runtime first and keep
  # leak checking to the C++ tests, where every allocation is ours.
  export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
  export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
  export PYTHONMALLOC=malloc
fi
"$PY" -m pytest -q -p no:cacheprovider "$ROOT/tests/python" || status=1
exit $status
