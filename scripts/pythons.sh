# Sourced by the scripts that pick or look for interpreters (install-deps.sh, python-headers.sh,
# build-wheel.sh, portable.sh): the CPython versions vaskor_core is built for, and where this
# machine keeps an interpreter of each.

SUPPORTED_PYTHONS=(3.15 3.14 3.13 3.12 3.11)  # newest first
OLDEST_PYTHON=3.11

# "3.X" for a CPython interpreter, nothing for anything else.
cpython_version() {
  "$1" -c 'import sys; sys.implementation.name == "cpython" and print("%d.%d" % sys.version_info[:2])' \
    2>/dev/null || true
}

# A working CPython X.Y: pythonX.Y on PATH, then ~/.pyenv/versions/X.Y*. A pyenv shim on PATH
# runs only the versions pyenv has selected, so each candidate is asked its version.
find_cpython() {
  local v="$1" c
  for c in "$(command -v "python$v" 2>/dev/null)" "$HOME"/.pyenv/versions/"$v"*/bin/"python$v"; do
    [ -x "$c" ] && [ "$(cpython_version "$c")" = "$v" ] && { echo "$c"; return 0; }
  done
  return 1
}

# Building needs Python.h; a virtual environment needs ensurepip (Debian keeps it in
# python3.X-venv).
python_complete() {
  "$1" - 2>/dev/null <<'PY'
import ensurepip, os, sysconfig
assert os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
PY
}
