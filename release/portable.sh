#!/usr/bin/env bash
# `make portable`: the wheels and the sources on machines other than the build's (run as root).
#
# The parts, by family, each in a file of its own under release/portable/:
#   x86_64.sh  wheels, wheel, sdist, debian12, debian11
#   arm64.sh   arm64-smoke, arm64, arm64-others (arm64 roots under qemu-user)
#   macos.sh   macos (every source of src/ compiled for macOS, syntax only)
#   musl.sh    musl, musl-ci, musl-arm64 (the musllinux wheels on musl CPythons built here;
#              the aarch64 one under qemu-user)
# roots.sh makes the Debian roots and the parts' copies of them; common.sh holds what the
# families share; the trust checks are release/trust-check.sh.
#
# Usage: release/portable.sh [part ...]   (all parts when none is named)
#        release/portable.sh --make-roots ROOT ...   (only makes those roots, e.g. while the
#                                                  wheels build: CI does)
# Each Debian root is made once with debootstrap from the archive the host's apt uses and kept
# outside the clone, in $VASKOR_CACHE/roots/<name> (release/cache.sh), while its stamp matches
# (PORTABLE_REBUILD=1 makes them anew); a part works in a copy in build/portable, removed when
# the part passes and kept for a look when it fails.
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
[ "${#PARTS[@]}" -gt 0 ] || PARTS=(wheels wheel sdist debian12 debian11 arm64-smoke arm64 arm64-others musl musl-arm64 macos)

if [ "$(id -u)" -ne 0 ]; then
  echo "portable: debootstrap, chroot and mount need root" >&2
  exit 1
fi
trap 'exit 130' INT TERM

# shellcheck source=release/portable/roots.sh
. "$ROOT_DIR/release/portable/roots.sh"
# shellcheck source=release/portable/common.sh
. "$ROOT_DIR/release/portable/common.sh"
# shellcheck source=release/portable/x86_64.sh
. "$ROOT_DIR/release/portable/x86_64.sh"
# shellcheck source=release/portable/arm64.sh
. "$ROOT_DIR/release/portable/arm64.sh"
# shellcheck source=release/portable/macos.sh
. "$ROOT_DIR/release/portable/macos.sh"
# shellcheck source=release/portable/musl.sh
. "$ROOT_DIR/release/portable/musl.sh"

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
    musl) part_musl ;;
    musl-ci) part_musl_ci ;;
    musl-arm64) part_musl_arm64 ;;
    macos) part_macos ;;
    *) echo "portable: unknown part $part (wheels, wheel, sdist, debian12, debian11, arm64-smoke, arm64, arm64-others, musl, musl-ci, musl-arm64 or macos)" >&2
       exit 2 ;;
  esac
done
emulation_end
if [ "${#SKIPPED[@]}" -gt 0 ]; then
  echo "portable: not passed, skipped: ${SKIPPED[*]}" >&2
  exit 1
fi
