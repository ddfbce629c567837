# shellcheck shell=bash
# Sourced by release/portable.sh: what the parts of every family share: dist/'s files, commands
# on the host, and the whole suite against an installed wheel.

# dist/ from `make wheels`: the wheels and the sdist.
dist_file() {
  local pattern="$1" found
  found="$(find "$DIST" -maxdepth 1 -name "$pattern" 2>/dev/null | sort | tail -n 1)"
  if [ -z "$found" ]; then
    echo "portable: no $pattern in $DIST; run make wheels first" >&2
    exit 1
  fi
  printf '%s\n' "$found"
}

# The whole suite against a wheel installed with --no-index, in a fresh virtual environment.
# `run` is how a command reaches the interpreter (on the host, or in the part's root); the
# sources are at SRC; the suite runs from there, in a clean environment.
suite_against_wheel() {
  local run="$1" python="$2" wheel="$3" src="$4" venv="$5" t0=$SECONDS
  echo "portable: $(basename "$wheel") on $("$run" "$python" -c 'import sys; print(sys.version.split()[0])')"
  "$run" rm -rf "$venv"
  "$run" "$python" -m venv "$venv"
  "$run" "$venv/bin/pip" install -q --disable-pip-version-check --no-index "$wheel"
  "$run" "$venv/bin/pip" install -q --disable-pip-version-check -r "$src/requirements-test.txt"
  "$run" sh -c 'cd /tmp && "$1" "$2"' sh "$venv/bin/python" "$src/release/portable-smoke.py"
  "$run" sh -c 'cd "$1" && NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost \
    "$2" -m pytest -q -p no:cacheprovider -r s tests/python' sh "$src" "$venv/bin/python" |
    grep -v '^SKIPPED .*release build talks only' || { echo "portable: the suite failed" >&2; return 1; }
  echo "portable: $(basename "$wheel") passed in $((SECONDS - t0)) s"
}

# The derived figures of the x86-64 manylinux wheel of X.Y (3.11 unless named), on this
# machine's CPython of that version: what the other wheels' figures are compared with, bit for bit.
FIGURES="$ROOT_DIR/release/derived-figures.py"
x86_64_figures() {
  local v="${1:-3.11}" wheel py venv
  venv="$WORK/venv-figures-$v"
  wheel="$(dist_file "vaskor_core-*-cp${v/./}-cp${v/./}-manylinux_*_x86_64.whl")"
  py="$(find_cpython "$v")" || { echo "portable: no CPython $v here for the x86-64 figures" >&2; exit 1; }
  host_run rm -rf "$venv"
  host_run "$py" -m venv "$venv"
  host_run "$venv/bin/pip" install -q --disable-pip-version-check --no-index "$wheel"
  host_run sh -c 'cd /tmp && "$1" "$2"' sh "$venv/bin/python" "$FIGURES"
}

# The suites that part wheels runs on the host, each the leader of a process group of its own
# (started under set -m). A run that ends before they do ends them as a keyboard would, with
# SIGINT to each group, so that pytest tears down what it started (its PostgreSQL servers run
# in sessions of their own); a minute later, and once they are gone, whatever is left in their
# groups is killed. on_exit (roots.sh) calls this on every exit.
HOST_SUITES=()
end_host_suites() {
  local pid state left i
  [ "${#HOST_SUITES[@]}" -gt 0 ] || return 0
  echo "portable: ending the suites still running on this machine" >&2
  for pid in "${HOST_SUITES[@]}"; do kill -INT -- "-$pid" 2>/dev/null || true; done
  for ((i = 0; i < 600; i++)); do
    left=0
    for pid in "${HOST_SUITES[@]}"; do
      state="$(ps -o stat= -p "$pid" 2>/dev/null)" && [ "${state:0:1}" != Z ] && left=1
    done
    [ "$left" = 1 ] || break
    sleep 0.1
  done
  for pid in "${HOST_SUITES[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  wait "${HOST_SUITES[@]}" 2>/dev/null || true
  HOST_SUITES=()
}

# Commands on the host: with a clean environment, as in a root.
host_run() {
  env -i HOME="$HOME" LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
# "3.X" from a wheel's cp3X tag.
wheel_version() {
  basename "$1" | sed -n 's/.*-cp3\([0-9]*\)-cp3[0-9]*-.*/3.\1/p'
}
