#!/usr/bin/env bash
# `make bench-libc`: the x86-64 cp311 musllinux wheel in dist/ against the manylinux one
# (make ci-wheels writes both), each on a CPython 3.11 built alike for its C library by
# release/musl-python.sh (built first, or taken from the cache), timed by bench/compare_libcs.py.
# Needs root: the readers and the stream run in namespaces of their own.
#
# Usage: bench/compare-libcs.sh VENV JOBS [ROUNDS]
set -euo pipefail
VENV="$1"
JOBS="$2"
ROUNDS="${3:-7}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"

# The wheel whose platform tag matches the pattern given.
wheel() {
  local found
  # shellcheck disable=SC2086 # the pattern is globbed
  found="$(ls "$ROOT"/dist/vaskor_core-*-cp311-cp311-$1_x86_64.whl 2>/dev/null | head -n 1)"
  [ -n "$found" ] || { echo "bench-libc: no cp311 $1 x86-64 wheel in dist/; run make ci-wheels first" >&2; exit 1; }
  echo "$found"
}
GLIBC_WHEEL="$(wheel 'manylinux_*')"
MUSL_WHEEL="$(wheel musllinux_1_2)"
ZIG="$("$VENV/bin/python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')" ||
  { echo "bench-libc: no zig in $VENV; run make ci-wheels first" >&2; exit 1; }
export ZIG
python_for() {
  local deps
  deps="$("$ROOT/release/build-deps.sh" "$1" "$ZIG" "$JOBS" | tail -n 1)"
  echo "$("$ROOT/release/musl-python.sh" "${@:2}" 3.11 "$deps" "$JOBS" | tail -n 1)/bin/python3.11"
}
GLIBC_PYTHON="$(python_for x86_64 --glibc)"
MUSL_PYTHON="$(python_for x86_64-musl)"
exec "$VENV/bin/python" "$ROOT/bench/compare_libcs.py" "$GLIBC_PYTHON" "$GLIBC_WHEEL" "$MUSL_PYTHON" "$MUSL_WHEEL" \
  --rounds "$ROUNDS"
