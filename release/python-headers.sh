#!/usr/bin/env bash
# For each CPython version named (X.Y ...), prints X.Y=PREFIX, where PREFIX holds that version's
# headers (include/pythonX.Y) for ARCH and its build settings (lib/pythonX.Y/config-X.Y-*/Makefile):
# what CMake's VASKOR_EXTRA_PYTHONS and VASKOR_TARGET_PYTHON take to build the module for it.
#
# Usage: release/python-headers.sh [--arch x86_64|aarch64|x86_64-musl|aarch64-musl] X.Y ...
#        (x86_64 by default)
#
# For x86-64, an interpreter of that version on this machine (scripts/pythons.sh) gives its own
# prefix. Otherwise Debian's libpythonX.Y-dev is fetched for the architecture from the suite
# that carries the version (bookworm for 3.11, trixie for 3.13, sid for the rest; for x86-64,
# PYTHON_HEADERS_SUITE, sid by default), from the archive the host's apt uses, with apt-get and
# a state of its own under build/pythons/apt, and unpacked into build/pythons/ARCH/X.Y: nothing
# is installed on the host, and apt checks the archive's signature. A version unpacked before is
# used again while its package's version is current.
#
# No Debian suite carries CPython 3.12 any more. Its aarch64 headers are this machine's 3.12
# headers with pyconfig.h changed as Debian's own 3.13 pyconfig.h differs between amd64 and
# arm64 (the only header that depends on the architecture).
#
# The musl headers (x86_64-musl, aarch64-musl) are the glibc ones of that processor with the
# musl SOABI (cpython-3XY-<cpu>-linux-musl, the module's file name) and pyconfig.h less what a
# musl CPython's configure finds missing (MUSL_LACKS below); nothing else in the headers depends
# on the C library.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=scripts/pythons.sh
. "$ROOT/scripts/pythons.sh"
# shellcheck source=release/debian-root.sh
. "$ROOT/release/debian-root.sh"

ARCH=x86_64
if [ "${1:-}" = --arch ]; then ARCH="$2"; shift 2; fi
case "$ARCH" in
  x86_64) DEB_ARCH=amd64 ;;
  aarch64) DEB_ARCH=arm64 ;;
  x86_64-musl | aarch64-musl) DEB_ARCH=musl ;;
  *) echo "python-headers: no architecture $ARCH (x86_64, aarch64, x86_64-musl or aarch64-musl)" >&2; exit 2 ;;
esac
WORK="$ROOT/build/pythons"

# The suite whose libpythonX.Y-dev is taken, by version.
suite_of() {
  case "$ARCH:$1" in
    x86_64:*) echo "${PYTHON_HEADERS_SUITE:-sid}" ;;
    *:3.11) echo bookworm ;;
    *:3.13) echo trixie ;;
    *) echo sid ;;
  esac
}

# apt-get and apt-cache on a sources list and state of our own, one per suite, for both
# architectures; sid's Release is often served past its Valid-Until date, which apt would
# otherwise refuse.
apt_private() {
  local suite="$1" tool="$2"; shift 2
  local state="$WORK/apt/$suite"
  "$tool" -q -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Dir::State::status=/dev/null \
    -o APT::Architecture=amd64 -o APT::Architectures::=amd64 -o APT::Architectures::=arm64 \
    -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root -o Debug::NoLocking=1 "$@"
}

declare -A UPDATED=()
apt_private_update() {
  local suite="$1" archive state="$WORK/apt/$1"
  [ -n "${UPDATED[$suite]:-}" ] && return 0
  archive="$(host_archive)"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/debs"
  printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "${archive:-http://deb.debian.org/debian/}" "$suite" >"$state/sources.list"
  apt_private "$suite" apt-get update >"$state/update.log" 2>&1 ||
    { cat "$state/update.log" >&2; echo "python-headers: apt-get update of $suite failed" >&2; exit 1; }
  UPDATED[$suite]=1
}

# Debian's libpythonX.Y-dev for ARCH, unpacked under build/pythons/ARCH/X.Y; prints the prefix.
debian_headers() {
  local v="$1" suite="${2:-}" package version deb dir="$WORK/$ARCH/$1${2:+-$2}" state
  [ -n "$suite" ] || suite="$(suite_of "$v")"
  state="$WORK/apt/$suite"
  package="libpython$v-dev:$DEB_ARCH"
  apt_private_update "$suite"
  version="$(apt_private "$suite" apt-cache show "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)"
  if [ -z "$version" ]; then
    echo "python-headers: $suite has no $package" >&2
    exit 1
  fi
  if [ "$(cat "$dir.version" 2>/dev/null)" != "$version" ]; then
    echo "python-headers: fetching $package $version from $suite" >&2
    rm -rf "$dir" "$dir.version"
    (cd "$state/debs" && rm -f "libpython$v-dev"_*"_$DEB_ARCH.deb" &&
      apt_private "$suite" apt-get download "$package" >/dev/null)
    deb="$(ls "$state/debs/libpython$v-dev"_*"_$DEB_ARCH.deb")"
    mkdir -p "$dir"
    dpkg-deb -x "$deb" "$dir"
    echo "$version" >"$dir.version"
  fi
  echo "$dir/usr"
}

# CPython 3.12's aarch64 headers, made from this machine's 3.12 (see above); prints the prefix.
derived_headers() {
  local v="$1" py include dir="$WORK/$ARCH/$1" amd arm
  py="$(find_cpython "$v")" || { echo "python-headers: no CPython $v here to take the $ARCH headers from" >&2; exit 1; }
  include="$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')"
  amd="$(ARCH=x86_64 DEB_ARCH=amd64 debian_headers 3.13 trixie)"
  arm="$(ARCH=aarch64 DEB_ARCH=arm64 debian_headers 3.13 trixie)"
  rm -rf "$dir"
  mkdir -p "$dir/include" "$dir/lib/python$v/config-$v-$ARCH-linux-gnu"
  cp -a "$include" "$dir/include/python$v"
  diff -u "$amd/include/x86_64-linux-gnu/python3.13/pyconfig.h" "$arm/include/aarch64-linux-gnu/python3.13/pyconfig.h" \
    >"$dir/pyconfig.diff" || true
  patch -s --no-backup-if-mismatch "$dir/include/python$v/pyconfig.h" "$dir/pyconfig.diff" ||
    { echo "python-headers: Debian's amd64-to-arm64 change of pyconfig.h does not apply to CPython $v's" >&2; exit 1; }
  printf 'SOABI=cpython-%s-%s-linux-gnu\n' "${v/./}" "$ARCH" >"$dir/lib/python$v/config-$v-$ARCH-linux-gnu/Makefile"
  echo "$dir"
}

# What CPython 3.11's and 3.13's configure find in glibc 2.36 and not in musl 1.2.3 (the same
# sources configured with gcc and with musl-gcc): functions and headers of the C library, and
# the perf trampoline and support tier that configure grants linux-gnu alone. The headers that
# Python.h includes read none of them (only internal/ and py_curses.h do), so the module is the
# same with or without; they are taken out so the header says what a musl CPython's says.
# (musl also has strlcpy and stropts.h, which glibc 2.36 lacks; no header reads those either.)
MUSL_LACKS=(HAVE_CLOSE_RANGE HAVE_CLOSEFROM HAVE_GETWD HAVE_POSIX_SPAWN_FILE_ACTIONS_ADDCLOSEFROM_NP
            HAVE_PREADV2 HAVE_PWRITEV2 HAVE_SEM_CLOCKWAIT HAVE_SYS_PIDFD_H HAVE_TMPNAM_R HAVE_CRYPT_H
            HAVE_CRYPT_R PY_HAVE_PERF_TRAMPOLINE)

# CPython X.Y's musl headers for the processor of ARCH, made from its glibc ones; prints the prefix.
musl_headers() {
  local v="$1" cpu="${ARCH%-musl}" glibc dir="$WORK/$ARCH/$1" real macro
  glibc="$("$0" --arch "$cpu" "$v")"
  glibc="${glibc#*=}"
  rm -rf "$dir"
  mkdir -p "$dir/include" "$dir/lib/python$v/config-$v-$cpu-linux-musl"
  cp -a "$glibc/include/python$v" "$dir/include/python$v"
  # Debian's pyconfig.h only includes the one of the multiarch folder.
  real="$glibc/include/$cpu-linux-gnu/python$v/pyconfig.h"
  [ -f "$real" ] && cp "$real" "$dir/include/python$v/pyconfig.h"
  for macro in "${MUSL_LACKS[@]}"; do
    sed -i "s|^#define $macro\b.*|/* #undef $macro */|" "$dir/include/python$v/pyconfig.h"
  done
  sed -i 's|^#define HAVE_DECL_RTLD_DEEPBIND 1$|#define HAVE_DECL_RTLD_DEEPBIND 0|; s|^#define PY_SUPPORT_TIER .*|#define PY_SUPPORT_TIER 0|' \
    "$dir/include/python$v/pyconfig.h"
  printf 'SOABI=cpython-%s-%s-linux-musl\n' "${v/./}" "$cpu" >"$dir/lib/python$v/config-$v-$cpu-linux-musl/Makefile"
  echo "$dir"
}

for v in "$@"; do
  if [ "$DEB_ARCH" = musl ]; then
    prefix="$(musl_headers "$v")"
  elif [ "$ARCH" = x86_64 ] && py="$(find_cpython "$v")" && python_complete "$py"; then
    prefix="$("$py" -c 'import sys; print(sys.base_prefix)')"
  elif [ "$ARCH:$v" = aarch64:3.12 ]; then
    prefix="$(derived_headers "$v")"
  else
    prefix="$(debian_headers "$v")"
  fi
  echo "$v=$prefix"
done
