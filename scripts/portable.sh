#!/usr/bin/env bash
# `make portable`: the module on a clean Debian 13 root made with debootstrap (run as root).
#
#   wheel  in a copy of a minimal root (python3 and python3-venv only), the wheel from
#          `make wheel` installs with `pip install --no-index` and scripts/portable-smoke.py runs;
#   sdist  in another copy, the sdist installs with pip after the Debian packages that
#          scripts/install-deps.sh names, the smoke script runs, and the README's `make test`
#          passes in a copy of the sources.
#
# Usage: scripts/portable.sh [base] [wheel] [sdist]   (wheel and sdist when none is named;
# base only makes the minimal root). The minimal root is kept in build/portable/base while its
# stamp (suite, archive, packages) matches; PORTABLE_REBUILD=1 makes it anew. A part's root is
# removed when the part passes and kept for a look when it fails.
set -euo pipefail

# Real paths: a root's mount points and processes are matched against them.
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=scripts/debian-root.sh
. "$ROOT_DIR/scripts/debian-root.sh"

WORK="$ROOT_DIR/build/portable"
DIST="$ROOT_DIR/dist"
SUITE=trixie
BASE_PACKAGES=python3,python3-venv
JOBS="${JOBS:-$(nproc)}"
PARTS=("$@")
[ "${#PARTS[@]}" -gt 0 ] || PARTS=(wheel sdist)

if [ "$(id -u)" -ne 0 ]; then
  echo "portable: debootstrap, chroot and mount need root" >&2
  exit 1
fi
trap 'exit 130' INT TERM

ARCHIVE="$(host_archive)"
ARCHIVE="${ARCHIVE:-http://deb.debian.org/debian/}"
SECURITY="$(host_security_archive)"

# The stamp says what the cached root was made from; any change makes it anew.
base_stamp() {
  printf 'suite=%s\narchive=%s\nsecurity=%s\npackages=%s\nvariant=minbase\nlayout=1\n' \
    "$SUITE" "$ARCHIVE" "$SECURITY" "$BASE_PACKAGES"
}

make_base() {
  local base="$WORK/base" stamp="$WORK/base.stamp"
  if [ "${PORTABLE_REBUILD:-0}" != "1" ] && [ -d "$base" ] && [ -f "$stamp" ] &&
     [ "$(cat "$stamp")" = "$(base_stamp)" ]; then
    echo "portable: minimal $SUITE root cached in $base"
    return 0
  fi
  if ! command -v debootstrap >/dev/null 2>&1; then
    echo "portable: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  fi
  rm -f "$stamp"
  root_remove "$base" || exit 1
  root_remove "$base.new" || exit 1
  mkdir -p "$WORK"
  echo "portable: debootstrap $SUITE from $ARCHIVE into $base"
  local t0=$SECONDS
  debootstrap --variant=minbase --include="$BASE_PACKAGES" "$SUITE" "$base.new" "$ARCHIVE" \
    >"$WORK/debootstrap.log" 2>&1 ||
    { tail -n 30 "$WORK/debootstrap.log" >&2; echo "portable: debootstrap failed" >&2; exit 1; }
  # apt in the root reads the host's archive; services installed there never start.
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$ARCHIVE" "$SUITE" "$SUITE"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$SECURITY" ]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$SECURITY" "$SUITE"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } | root_write "$base.new" /etc/apt/sources.list.d/debian.sources
  root_run "$base.new" rm -f /etc/apt/sources.list
  printf '#!/bin/sh\nexit 101\n' | root_write "$base.new" /usr/sbin/policy-rc.d 755
  mv "$base.new" "$base"
  base_stamp >"$stamp"
  echo "portable: minimal root made in $((SECONDS - t0)) s, $(du -sh --one-file-system "$base" | cut -f1)"
}

# dist/ from `make wheel`: the wheel and the sdist.
dist_file() {
  local pattern="$1" found
  found="$(find "$DIST" -maxdepth 1 -name "$pattern" 2>/dev/null | sort | tail -n 1)"
  if [ -z "$found" ]; then
    echo "portable: no $pattern in $DIST; run make wheel first" >&2
    exit 1
  fi
  printf '%s\n' "$found"
}

# A part works in a fresh copy of the minimal root; a failure leaves it there for a look.
PART_ROOT=""
on_exit() {
  local status=$?
  if [ -n "$PART_ROOT" ]; then root_stop_processes "$PART_ROOT"; fi
  root_unmount_all
  if [ "$status" -ne 0 ] && [ -n "$PART_ROOT" ]; then
    echo "portable: failed; the root is kept in $PART_ROOT (removed by the next run)" >&2
  fi
}
trap on_exit EXIT

begin_part() {
  PART_STARTED=$SECONDS
  PART_ROOT="$WORK/$1"
  root_remove "$PART_ROOT"
  cp -a "$WORK/base" "$PART_ROOT"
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

SMOKE="$ROOT_DIR/scripts/portable-smoke.py"

# The wheel part: the wheel alone, with no index, on python3 and python3-venv.
part_wheel() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*.whl')"
  make_base
  begin_part wheel
  put_dist "$wheel" "$SMOKE"
  echo "portable: installing $(basename "$wheel") with pip --no-index"
  root_run "$PART_ROOT" python3 -m venv /opt/venv
  root_run "$PART_ROOT" /opt/venv/bin/pip install -q --no-index "/opt/dist/$(basename "$wheel")"
  root_run "$PART_ROOT" sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  end_part wheel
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

# The sdist part: the sdist after the build packages, then the README's `make test` in a copy of
# the sources laid out as CI lays them (/work/vaskor_core beside /work/shared/vendor).
part_sdist() {
  local sdist archive source_env=()
  sdist="$(dist_file 'vaskor_core-*.tar.gz')"
  make_base
  begin_part sdist
  carry_pip_settings
  put_dist "$sdist" "$SMOKE"
  (cd "$ROOT_DIR" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) |
    root_run "$PART_ROOT" sh -c 'mkdir -p /work/vaskor_core && tar -C /work/vaskor_core -xf -'
  archive="$(timescaledb_archive)"
  if [ -n "$archive" ]; then
    root_write "$PART_ROOT" "/work/shared/vendor/$(basename "$archive")" <"$archive"
    source_env=(TIMESCALEDB_SOURCE="/work/shared/vendor/$(basename "$archive")")
  fi
  echo "portable: installing the build packages that install-deps.sh names"
  root_run "$PART_ROOT" /work/vaskor_core/scripts/install-deps.sh --packages-only
  echo "portable: installing $(basename "$sdist") with pip"
  root_run "$PART_ROOT" python3.13 -m venv /opt/venv
  root_run "$PART_ROOT" env CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" \
    /opt/venv/bin/pip install -q "/opt/dist/$(basename "$sdist")"
  root_run "$PART_ROOT" sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: make test in a copy of the sources"
  root_run "$PART_ROOT" env "${source_env[@]}" make -C /work/vaskor_core test JOBS="$JOBS"
  end_part sdist
}

for part in "${PARTS[@]}"; do
  case "$part" in
    base) make_base ;;
    wheel) part_wheel ;;
    sdist) part_sdist ;;
    *) echo "portable: unknown part $part (base, wheel or sdist)" >&2; exit 2 ;;
  esac
done
