#!/usr/bin/env bash
# `make portable`: the wheels and the sources on machines other than the build's (run as root).
#
#   wheels    every wheel in dist/ on its own CPython, installed with `pip install --no-index`
#             into a fresh virtual environment, then the smoke script and the whole Python test
#             suite against it (the store tests on a PostgreSQL with TimescaleDB). A version this
#             machine has an interpreter of is checked with that interpreter; the others (3.14
#             and 3.15 here) in a Debian sid root that carries them.
#   wheel     on a clean Debian 13 root (python3 and python3-venv only), its python3.13's wheel
#             installs with `pip install --no-index`, the smoke script runs, and the trust checks
#             (release/trust-check.sh) show which certificates its HTTPS and WebSocket clients trust;
#   sdist     in another Debian 13 root, the sdist installs with pip after the Debian packages
#             that scripts/install-deps.sh names, the smoke script runs, and the README's
#             `make test` passes in a copy of the sources;
#   debian12  a stock Debian 12 root (nothing but debootstrap's minimal set and make): the
#             README's `make test` passes in a copy of the sources, with the system's python3.11.
#
# Usage: release/portable.sh [part ...]   (all parts when none is named)
#        release/portable.sh --make-roots ROOT ...   (only makes those roots, e.g. while the
#                                                  wheels build: CI does)
# Each Debian root is made once with debootstrap from the archive the host's apt uses and kept in
# build/portable/<name> while its stamp matches (PORTABLE_REBUILD=1 makes them anew); a part works
# in a copy, removed when the part passes and kept for a look when it fails.
set -euo pipefail

# Real paths: a root's mount points and processes are matched against them.
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=release/debian-root.sh
. "$ROOT_DIR/release/debian-root.sh"
# shellcheck source=release/trust-check.sh
. "$ROOT_DIR/release/trust-check.sh"
# shellcheck source=scripts/pythons.sh
. "$ROOT_DIR/scripts/pythons.sh"
# shellcheck source=release/emulation.sh
. "$ROOT_DIR/release/emulation.sh"
# shellcheck source=release/bullseye-root.sh
. "$ROOT_DIR/release/bullseye-root.sh"

WORK="$ROOT_DIR/build/portable"
DIST="$ROOT_DIR/dist"
SMOKE="$ROOT_DIR/release/portable-smoke.py"
JOBS="${JOBS:-$(nproc)}"
MAKE_ROOTS=0
if [ "${1:-}" = --make-roots ]; then MAKE_ROOTS=1; shift; fi
PARTS=("$@")
[ "${#PARTS[@]}" -gt 0 ] || PARTS=(wheels wheel sdist debian12 debian11 arm64-smoke arm64 arm64-others)

# What a root is made with, by its name (SUITE or SUITE-arm64, with a suffix for a second root
# of a suite): the packages debootstrap adds to the minimal set, and those installed after. The
# roots with PostgreSQL build TimescaleDB there, for the store tests.
SUITE_PACKAGES="libicu-dev build-essential cmake libssl-dev libkrb5-dev ninja-build ca-certificates graphviz"
declare -A INCLUDE_OF=(
  [trixie]=python3,python3-venv
  [bookworm]=
  [sid]=python3.14,python3.14-venv,python3.15,python3.15-venv
  [bullseye]=build-essential,pkg-config,libssl-dev,zlib1g-dev,libffi-dev,libexpat1-dev,libmpdec-dev,libbz2-dev,liblzma-dev,libsqlite3-dev,uuid-dev,libicu-dev,bison,flex,cmake,ninja-build,ca-certificates,graphviz,xz-utils,bzip2
  [bookworm-arm64]=python3,python3-venv
  [bookworm-arm64-suite]=python3,python3-venv
  [trixie-arm64]=python3,python3-venv,graphviz
  [sid-arm64]=python3.14,python3.14-venv,python3.15,python3.15-venv,graphviz
)
declare -A EXTRA_OF=(
  [trixie]=
  [bookworm]=
  [sid]="postgresql-18 postgresql-server-dev-18 $SUITE_PACKAGES"
  [bullseye]=
  [bookworm-arm64]=
  [bookworm-arm64-suite]="postgresql-15 postgresql-server-dev-15 $SUITE_PACKAGES"
  [trixie-arm64]=
  [sid-arm64]=
)
# The Debian suite and architecture of a root.
root_suite() { local name="${1%-arm64*}"; echo "${name%%-*}"; }
root_arch() { case "$1" in *-arm64*) echo arm64 ;; *) echo amd64 ;; esac; }

if [ "$(id -u)" -ne 0 ]; then
  echo "portable: debootstrap, chroot and mount need root" >&2
  exit 1
fi
trap 'exit 130' INT TERM

ARCHIVE="$(host_archive)"
ARCHIVE="${ARCHIVE:-http://deb.debian.org/debian/}"
SECURITY="$(host_security_archive)"

# The TimescaleDB source archive, as .ci/run finds it beside the project.
timescaledb_archive() {
  local vendored
  vendored="$(cd "$ROOT_DIR/.." && pwd)/shared/vendor/timescaledb-2.28.3.tar.gz"
  if [ -n "${TIMESCALEDB_SOURCE:-}" ] && [ -f "$TIMESCALEDB_SOURCE" ]; then
    printf '%s\n' "$TIMESCALEDB_SOURCE"
  elif [ -f "$vendored" ]; then
    printf '%s\n' "$vendored"
  fi
}

# The stamp says what a cached root was made from; any change makes it anew.
root_stamp() {
  local suite="$1" timescaledb=""
  if [ -n "${EXTRA_OF[$suite]}" ] || [ "$suite" = bullseye ]; then
    timescaledb="$(sha256sum "$(timescaledb_archive)" | cut -d' ' -f1) $(sha256sum "$ROOT_DIR/scripts/install-timescaledb.sh" | cut -d' ' -f1)"
  fi
  if [ "$suite" = bullseye ]; then
    # Its CPython and PostgreSQL come from both lock files.
    timescaledb+=" $(sha256sum "$ROOT_DIR/release/checks.lock" "$ROOT_DIR/release/sources.lock" "$ROOT_DIR/release/bullseye-root.sh" | cut -d' ' -f1 | tr '\n' ' ')"
  fi
  printf 'suite=%s\narchive=%s\nsecurity=%s\ninclude=%s\nextra=%s\ntimescaledb=%s\nvariant=minbase\nlayout=3\n' \
    "$suite" "$ARCHIVE" "$SECURITY" "${INCLUDE_OF[$suite]}" "${EXTRA_OF[$suite]}" "$timescaledb"
}

# Where apt in a root reads: the host's archive, and its security archive for a released suite.
# sid's Release is often served past its Valid-Until date, which apt would otherwise refuse.
root_sources() {
  local root="$1" suite
  suite="$(root_suite "$2")"
  {
    if [ "$suite" = sid ]; then
      printf 'Types: deb\nURIs: %s\nSuites: sid\nComponents: main\n' "$ARCHIVE"
    else
      printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$ARCHIVE" "$suite" "$suite"
    fi
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$SECURITY" ] && [ "$suite" != sid ]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$SECURITY" "$suite"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } | root_write "$root" /etc/apt/sources.list.d/debian.sources
  root_run "$root" rm -f /etc/apt/sources.list
  if [ "$suite" = sid ]; then
    printf 'Acquire::Check-Valid-Until "false";\n' | root_write "$root" /etc/apt/apt.conf.d/90portable-valid-until
  fi
}

# Makes the root of suite NAME in build/portable/NAME unless the cached one's stamp matches
# (with PORTABLE_REBUILD=1, unless it was made in this run).
declare -A MADE_IN_THIS_RUN=()
make_root() {
  local suite="$1" dir="$WORK/$1" stamp="$WORK/$1.stamp" new="$WORK/$1.new"
  if { [ "${PORTABLE_REBUILD:-0}" != "1" ] || [ -n "${MADE_IN_THIS_RUN[$suite]:-}" ]; } && [ -d "$dir" ] &&
     [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(root_stamp "$suite")" ]; then
    echo "portable: $suite root cached in $dir"
    return 0
  fi
  if ! command -v debootstrap >/dev/null 2>&1; then
    echo "portable: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  fi
  rm -f "$stamp"
  root_remove "$dir" || exit 1
  root_remove "$new" || exit 1
  mkdir -p "$WORK"
  echo "portable: debootstrap $suite from $ARCHIVE into $dir"
  local t0=$SECONDS arch
  arch="$(root_arch "$suite")"
  # An arm64 root: debootstrap unpacks it here, and its second stage runs in it, emulated.
  debootstrap --variant=minbase --arch="$arch" ${INCLUDE_OF[$suite]:+--include="${INCLUDE_OF[$suite]}"} \
    $([ "$arch" = arm64 ] && echo --foreign) "$(root_suite "$suite")" "$new" "$ARCHIVE" \
    >"$WORK/debootstrap-$suite.log" 2>&1 ||
    { tail -n 30 "$WORK/debootstrap-$suite.log" >&2; echo "portable: debootstrap failed" >&2; exit 1; }
  if [ "$arch" = arm64 ]; then
    root_run "$new" /debootstrap/debootstrap --second-stage >>"$WORK/debootstrap-$suite.log" 2>&1 ||
      { tail -n 30 "$WORK/debootstrap-$suite.log" >&2; echo "portable: debootstrap's second stage failed" >&2; exit 1; }
  fi
  root_sources "$new" "$suite"
  # Services installed in a root never start.
  printf '#!/bin/sh\nexit 101\n' | root_write "$new" /usr/sbin/policy-rc.d 755
  if [ -n "${EXTRA_OF[$suite]}" ]; then
    local archive
    archive="$(timescaledb_archive)"
    [ -n "$archive" ] || { echo "portable: the $suite root needs the TimescaleDB source archive (TIMESCALEDB_SOURCE)" >&2; exit 1; }
    root_mount_system "$new"
    echo "portable: installing ${EXTRA_OF[$suite]} in the $suite root"
    # shellcheck disable=SC2086
    root_run "$new" sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" >/dev/null' \
      sh ${EXTRA_OF[$suite]}
    echo "portable: building TimescaleDB in the $suite root"
    root_write "$new" /opt/timescaledb/source.tar.gz <"$archive"
    root_write "$new" /opt/timescaledb/install-timescaledb.sh 755 <"$ROOT_DIR/scripts/install-timescaledb.sh"
    root_run "$new" env TIMESCALEDB_SOURCE=/opt/timescaledb/source.tar.gz /opt/timescaledb/install-timescaledb.sh \
      >"$WORK/timescaledb-$suite.log" 2>&1 ||
      { tail -n 30 "$WORK/timescaledb-$suite.log" >&2; echo "portable: TimescaleDB did not build" >&2; exit 1; }
    root_run "$new" rm -rf /opt/timescaledb
    root_run "$new" apt-get clean
    root_unmount_all
  fi
  if [ "$suite" = bullseye ]; then
    root_mount_system "$new"
    bullseye_setup "$new"
    root_unmount_all
  fi
  mv "$new" "$dir"
  root_stamp "$suite" >"$stamp"
  MADE_IN_THIS_RUN[$suite]=1
  echo "portable: $suite root made in $((SECONDS - t0)) s, $(du -sh --one-file-system "$dir" | cut -f1)"
}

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

# A part works in a fresh copy of a root; a failure leaves it there for a look.
PART_ROOT=""
on_exit() {
  local status=$?
  if [ -n "$PART_ROOT" ]; then root_stop_processes "$PART_ROOT"; fi
  root_unmount_all
  emulation_end
  if [ "$status" -ne 0 ] && [ -n "$PART_ROOT" ]; then
    echo "portable: failed; the root is kept in $PART_ROOT (removed by the next run)" >&2
  fi
}
trap on_exit EXIT

# begin_part PART ROOT: the part's copy of root ROOT, made first when needed.
begin_part() {
  make_root "$2"
  PART_STARTED=$SECONDS
  PART_ROOT="$WORK/part-$1"
  root_remove "$PART_ROOT"
  cp -a "$WORK/$2" "$PART_ROOT"
  root_mount_system "$PART_ROOT"
}

end_part() {
  root_stop_processes "$PART_ROOT"
  root_unmount_all
  local size
  size="$(du -sh --one-file-system "$PART_ROOT" | cut -f1)"
  echo "portable: part $1 passed in $((SECONDS - PART_STARTED)) s; its root took $size"
  root_remove "$PART_ROOT"
  PART_ROOT=""
}

# Copies host files into the root's /opt/dist.
put_dist() {
  local f
  for f in "$@"; do root_write "$PART_ROOT" "/opt/dist/$(basename "$f")" <"$f"; done
}

# The sources, as git knows them, into the root at /work/vaskor_core, and the TimescaleDB
# archive at /work/shared/vendor, as CI lays them out. Prints the TIMESCALEDB_SOURCE setting.
put_sources() {
  local archive
  (cd "$ROOT_DIR" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) |
    root_run "$PART_ROOT" sh -c 'mkdir -p /work/vaskor_core && tar -C /work/vaskor_core -xf -'
  archive="$(timescaledb_archive)"
  if [ -n "$archive" ]; then
    root_write "$PART_ROOT" "/work/shared/vendor/$(basename "$archive")" <"$archive"
    echo "TIMESCALEDB_SOURCE=/work/shared/vendor/$(basename "$archive")"
  fi
}

# pip's certificate and index settings on the host, written for the root: this machine may
# reach the package index only through them. The certificate file goes in beside.
carry_pip_settings() {
  local key value listed config=""
  listed="$(python3 -m pip config list 2>/dev/null || true)"
  for key in cert index-url extra-index-url trusted-host; do
    value="$(printf '%s\n' "$listed" | sed -n "s/^global\.$key='\(.*\)'\$/\1/p" | tail -n 1)"
    if [ "$key" = cert ]; then
      value="${PIP_CERT:-$value}"
      [ -n "$value" ] && [ -f "$value" ] || continue
      root_write "$PART_ROOT" /etc/pip-host-certificates.crt <"$value"
      value=/etc/pip-host-certificates.crt
    fi
    # Only what a pip in the root can use: no folders of the host.
    case "$value" in ""|*file:*) continue ;; esac
    config+="$key = $value"$'\n'
  done
  if [ -n "$config" ]; then printf '[global]\n%s' "$config" | root_write "$PART_ROOT" /etc/pip.conf; fi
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

# Commands on the host: with a clean environment, as in a root.
host_run() {
  env -i HOME="$HOME" LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
in_part_root() { root_run "$PART_ROOT" "$@"; }

# "3.X" from a wheel's cp3X tag.
wheel_version() {
  basename "$1" | sed -n 's/.*-cp3\([0-9]*\)-cp3[0-9]*-.*/3.\1/p'
}

# Every wheel on its own version: this machine's interpreters first, sid's for the rest.
part_wheels() {
  local wheel v py in_root=()
  [ -n "$(find "$DIST" -maxdepth 1 -name 'vaskor_core-*.whl' 2>/dev/null)" ] ||
    { echo "portable: no wheel in $DIST; run make wheels first" >&2; exit 1; }
  for wheel in "$DIST"/vaskor_core-*-cp3*-*_x86_64.whl; do
    v="$(wheel_version "$wheel")"
    if py="$(find_cpython "$v")"; then
      suite_against_wheel host_run "$py" "$wheel" "$ROOT_DIR" "$WORK/venv-$v"
    else
      in_root+=("$wheel")
    fi
  done
  [ "${#in_root[@]}" -gt 0 ] || return 0
  begin_part wheels sid
  carry_pip_settings
  put_sources >/dev/null
  put_dist "${in_root[@]}"
  for wheel in "${in_root[@]}"; do
    v="$(wheel_version "$wheel")"
    if ! in_part_root sh -c 'command -v "python$1"' sh "$v" >/dev/null; then
      echo "portable: the sid root has no python$v for $(basename "$wheel")" >&2
      exit 1
    fi
    suite_against_wheel in_part_root "python$v" "/opt/dist/$(basename "$wheel")" /work/vaskor_core "/opt/venv-$v"
  done
  end_part wheels
}

# The wheel of Debian 13's python3.13 alone, with no index, on python3 and python3-venv.
part_wheel() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp313-cp313-*_x86_64.whl')"
  begin_part wheel trixie
  put_dist "$wheel" "$SMOKE"
  echo "portable: installing $(basename "$wheel") with pip --no-index"
  root_run "$PART_ROOT" python3 -m venv /opt/venv
  root_run "$PART_ROOT" /opt/venv/bin/pip install -q --no-index "/opt/dist/$(basename "$wheel")"
  root_run "$PART_ROOT" sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: the trust checks"
  trust_checks "$PART_ROOT" /opt/venv/bin/python
  end_part wheel
}

# The sdist after the build packages, then the README's `make test` in a copy of the sources.
part_sdist() {
  local sdist source_env
  sdist="$(dist_file 'vaskor_core-*.tar.gz')"
  begin_part sdist trixie
  carry_pip_settings
  put_dist "$sdist" "$SMOKE"
  source_env="$(put_sources)"
  echo "portable: installing the build packages that install-deps.sh names"
  root_run "$PART_ROOT" /work/vaskor_core/scripts/install-deps.sh --packages-only
  echo "portable: installing $(basename "$sdist") with pip"
  root_run "$PART_ROOT" python3.13 -m venv /opt/venv
  root_run "$PART_ROOT" env CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" \
    /opt/venv/bin/pip install -q "/opt/dist/$(basename "$sdist")"
  root_run "$PART_ROOT" sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: make test in a copy of the sources"
  root_run "$PART_ROOT" env $source_env make -C /work/vaskor_core test JOBS="$JOBS"
  end_part sdist
}

# A stock Debian 12: make, as the README asks for, then `make test`, which installs the rest.
part_debian12() {
  local source_env
  begin_part debian12 bookworm
  carry_pip_settings
  source_env="$(put_sources)"
  root_run "$PART_ROOT" sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends make >/dev/null'
  echo "portable: make test in a copy of the sources, on Debian 12's own Python"
  root_run "$PART_ROOT" env $source_env make -C /work/vaskor_core test JOBS="$JOBS"
  root_run "$PART_ROOT" /work/vaskor_core/.venv/bin/python -c \
    'import sys; assert sys.version_info[:2] == (3, 11) and sys.base_prefix == "/usr", sys.version'
  end_part debian12
}

# The cp311 x86-64 wheel on Debian 11, the oldest glibc it is tried on (2.31): the whole suite,
# on a CPython 3.11 and a PostgreSQL 15 built in that root (release/bullseye-root.sh).
part_debian11() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-*_x86_64.whl')"
  begin_part debian11 bullseye
  carry_pip_settings
  put_sources >/dev/null
  put_dist "$wheel"
  in_part_root /usr/local/bin/python3.11 -c 'import platform; print("portable: glibc", platform.libc_ver()[1])'
  suite_against_wheel in_part_root /usr/local/bin/python3.11 "/opt/dist/$(basename "$wheel")" /work/vaskor_core /opt/venv-3.11
  end_part debian11
}

# Emulated parts: aarch64 programs run through qemu-user, registered for this run only. Without
# it, the part is skipped, said so, and the run fails at the end.
SKIPPED=()
emulation_for() {
  emulation_begin && return 0
  echo "portable: part $1 skipped: $EMULATION_WHY" >&2
  SKIPPED+=("$1")
  return 1
}

# A fresh virtual environment in the part's root with the wheel installed from /opt/dist alone.
venv_with_wheel() {
  local python="$1" wheel="$2" venv="$3"
  echo "portable: $(basename "$wheel") on $(in_part_root "$python" -c 'import platform, sys; print(sys.version.split()[0], platform.machine())')"
  in_part_root "$python" -m venv "$venv"
  in_part_root "$venv/bin/pip" install -q --disable-pip-version-check --no-index "/opt/dist/$(basename "$wheel")"
}

# The cp311 aarch64 wheel installs on an arm64 Debian 12, the smoke script passes, and the trust
# checks (release/trust-check.sh) show which certificates its HTTPS and WebSocket clients trust.
part_arm64_smoke() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-*_aarch64.whl')"
  emulation_for arm64-smoke || return 0
  begin_part arm64-smoke bookworm-arm64
  put_dist "$wheel" "$SMOKE"
  venv_with_wheel python3 "$wheel" /opt/venv
  in_part_root sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: the trust checks"
  trust_checks "$PART_ROOT" /opt/venv/bin/python
  end_part arm64-smoke
}

# The derived figures of the cp311 wheel of each architecture, compared bit for bit.
FIGURES="$ROOT_DIR/release/derived-figures.py"
x86_64_figures() {
  local wheel py venv="$WORK/venv-figures"
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-*_x86_64.whl')"
  py="$(find_cpython 3.11)" || { echo "portable: no CPython 3.11 here for the x86-64 figures" >&2; exit 1; }
  host_run rm -rf "$venv"
  host_run "$py" -m venv "$venv"
  host_run "$venv/bin/pip" install -q --disable-pip-version-check --no-index "$wheel"
  host_run sh -c 'cd /tmp && "$1" "$2"' sh "$venv/bin/python" "$FIGURES"
}

# The cp311 aarch64 wheel with the whole suite on an arm64 Debian 12 (PostgreSQL 15 and
# TimescaleDB built there), and its derived figures against x86-64's.
part_arm64() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-*_aarch64.whl')"
  emulation_for arm64 || return 0
  begin_part arm64 bookworm-arm64-suite
  carry_pip_settings
  put_sources >/dev/null
  put_dist "$wheel" "$FIGURES"
  suite_against_wheel in_part_root python3 "/opt/dist/$(basename "$wheel")" /work/vaskor_core /opt/venv-3.11
  x86_64_figures >"$WORK/figures-x86_64.txt"
  in_part_root sh -c 'cd /tmp && /opt/venv-3.11/bin/python /opt/dist/derived-figures.py' >"$WORK/figures-aarch64.txt"
  if ! diff -u "$WORK/figures-x86_64.txt" "$WORK/figures-aarch64.txt" >"$WORK/figures.diff"; then
    head -n 40 "$WORK/figures.diff" >&2
    echo "portable: derived figures differ between x86-64 and aarch64 ($WORK/figures.diff)" >&2
    exit 1
  fi
  echo "portable: $(wc -l <"$WORK/figures-x86_64.txt") derived figures equal bit for bit on x86-64 and aarch64"
  end_part arm64
}

# What a wheel's module needs of the system: only glibc's libraries, and symbol versions no
# newer than glibc 2.28. For a wheel no interpreter of its version can be had for.
check_wheel_module() {
  local wheel="$1" dir needed newest
  dir="$(mktemp -d)"
  python3 -m zipfile -e "$wheel" "$dir"
  local module
  module="$(ls "$dir"/vaskor_core.*.so)"
  needed="$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
  newest="$(readelf -V "$module" | grep -o 'GLIBC_2\.[0-9]*' | sort -t. -k2 -n -u | tail -n 1)"
  rm -rf "$dir"
  echo "portable: $(basename "$wheel"): needs $needed; newest symbol version $newest"
  for lib in $needed; do
    case "$lib" in libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | librt.so.1 | ld-linux-*.so.*) ;;
      *) echo "portable: $(basename "$wheel") needs $lib, which is not glibc's" >&2; exit 1 ;;
    esac
  done
  [ "${newest#GLIBC_2.}" -le 28 ] || { echo "portable: $(basename "$wheel") needs $newest" >&2; exit 1; }
  case "$(basename "$wheel")" in *-manylinux_2_2[0-8]_*) ;; *) echo "portable: $(basename "$wheel"): tag above manylinux_2_28" >&2; exit 1 ;; esac
}

# The other aarch64 wheels: cp313 on an arm64 Debian 13, cp314 and cp315 on an arm64 sid, each
# installed with the smoke script and the tests that need no database; cp312, for which no
# Debian has an interpreter, by its tag and its module's needs.
part_arm64_others() {
  local wheel v root python
  emulation_for arm64-others || return 0
  for v in 3.13 3.14 3.15; do
    wheel="$(dist_file "vaskor_core-*-cp${v/./}-cp${v/./}-*_aarch64.whl")"
    root=sid-arm64; python="python$v"
    [ "$v" = 3.13 ] && { root=trixie-arm64; python=python3; }
    begin_part "arm64-$v" "$root"
    carry_pip_settings
    put_sources >/dev/null
    put_dist "$wheel" "$SMOKE"
    venv_with_wheel "$python" "$wheel" "/opt/venv-$v"
    in_part_root "/opt/venv-$v/bin/pip" install -q --disable-pip-version-check -r /work/vaskor_core/requirements-test.txt
    in_part_root sh -c 'cd /tmp && "$1" /opt/dist/portable-smoke.py' sh "/opt/venv-$v/bin/python"
    in_part_root sh -c 'cd /work/vaskor_core && PYTHONPATH=release "$1" -m pytest -q -p no:cacheprovider -p module_only tests/python' \
      sh "/opt/venv-$v/bin/python" | grep -v '^SKIPPED .*release build talks only' ||
      { echo "portable: the module's tests failed on aarch64 $v" >&2; exit 1; }
    end_part "arm64-$v"
  done
  wheel="$(dist_file 'vaskor_core-*-cp312-cp312-*_aarch64.whl')"
  check_wheel_module "$wheel"
}

if [ "$MAKE_ROOTS" = 1 ]; then
  for name in "${PARTS[@]}"; do
    [ -n "${INCLUDE_OF[$name]+set}" ] || { echo "portable: no root named $name" >&2; exit 2; }
    if [ "$(root_arch "$name")" = arm64 ]; then
      emulation_for "root $name" || exit 1
    fi
    make_root "$name"
  done
  exit 0
fi

for part in "${PARTS[@]}"; do
  case "$part" in
    wheels) part_wheels ;;
    wheel) part_wheel ;;
    sdist) part_sdist ;;
    debian12) part_debian12 ;;
    debian11) part_debian11 ;;
    arm64-smoke) part_arm64_smoke ;;
    arm64) part_arm64 ;;
    arm64-others) part_arm64_others ;;
    *) echo "portable: unknown part $part (wheels, wheel, sdist, debian12, debian11, arm64-smoke, arm64 or arm64-others)" >&2
       exit 2 ;;
  esac
done
emulation_end
if [ "${#SKIPPED[@]}" -gt 0 ]; then
  echo "portable: not passed, skipped: ${SKIPPED[*]}" >&2
  exit 1
fi
