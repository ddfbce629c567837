#!/usr/bin/env bash
# For each CPython version named (X.Y ...), prints X.Y=PREFIX, where PREFIX holds that version's
# headers (include/pythonX.Y) and build settings (lib/pythonX.Y/config-X.Y-*/Makefile): what
# CMake's VASKOR_EXTRA_PYTHONS takes to build the module for it.
#
# An interpreter of that version on this machine (scripts/pythons.sh) gives its own prefix.
# Otherwise Debian's libpythonX.Y-dev is fetched from PYTHON_HEADERS_SUITE (sid by default) of the
# archive the host's apt uses, with apt-get and a state of its own under build/pythons/apt, and
# unpacked into build/pythons/X.Y: nothing is installed on the host, and apt checks the archive's
# signature. A version unpacked before is used again while its package's version is current.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=scripts/pythons.sh
. "$ROOT/scripts/pythons.sh"
# shellcheck source=release/debian-root.sh
. "$ROOT/release/debian-root.sh"

WORK="$ROOT/build/pythons"
SUITE="${PYTHON_HEADERS_SUITE:-sid}"

# apt-get and apt-cache on a sources list and state of our own; sid's Release is often served
# past its Valid-Until date, which apt would otherwise refuse.
APT_STATE="$WORK/apt"
apt_private() {
  local tool="$1"; shift
  "$tool" -q -o Dir::Etc::SourceList="$APT_STATE/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$APT_STATE/lists" -o Dir::Cache="$APT_STATE/cache" \
    -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root -o Debug::NoLocking=1 "$@"
}

UPDATED=0
apt_private_update() {
  [ "$UPDATED" = 1 ] && return 0
  local archive
  archive="$(host_archive)"
  mkdir -p "$APT_STATE/lists/partial" "$APT_STATE/cache/archives/partial" "$APT_STATE/debs"
  printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "${archive:-http://deb.debian.org/debian/}" "$SUITE" >"$APT_STATE/sources.list"
  apt_private apt-get update >"$APT_STATE/update.log" 2>&1 ||
    { cat "$APT_STATE/update.log" >&2; echo "python-headers: apt-get update of $SUITE failed" >&2; exit 1; }
  UPDATED=1
}

# Debian's headers of CPython X.Y, unpacked under build/pythons/X.Y; prints the prefix.
debian_headers() {
  local v="$1" package="libpython$1-dev" version deb
  apt_private_update
  version="$(apt_private apt-cache show "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)"
  if [ -z "$version" ]; then
    echo "python-headers: $SUITE has no $package" >&2
    exit 1
  fi
  if [ "$(cat "$WORK/$v.version" 2>/dev/null)" != "$version" ]; then
    echo "python-headers: fetching $package $version from $SUITE" >&2
    rm -rf "$WORK/$v" "$WORK/$v.version"
    (cd "$APT_STATE/debs" && rm -f "${package}"_*.deb && apt_private apt-get download "$package" >/dev/null)
    deb="$(ls "$APT_STATE/debs/${package}"_*.deb)"
    mkdir -p "$WORK/$v"
    dpkg-deb -x "$deb" "$WORK/$v"
    echo "$version" >"$WORK/$v.version"
  fi
  echo "$WORK/$v/usr"
}

for v in "$@"; do
  if py="$(find_cpython "$v")" && python_complete "$py"; then
    prefix="$("$py" -c 'import sys; print(sys.base_prefix)')"
  else
    prefix="$(debian_headers "$v")"
  fi
  echo "$v=$prefix"
done
