#!/usr/bin/env bash
# Shows that the cross builds' configure steps decide the same whatever else runs on the
# machine: the aarch64 musl dependency build's libcurl and libpq configure
# (release/build-deps.sh --configure-only) run once while aarch64 programs run here (qemu-user
# registered with binfmt_misc, as another run's arm64 root or check has it) and once while
# they do not. Both must say that they cross-compile and write the same configuration headers.
# (Its static musl programs are what qemu-user runs without any aarch64 library at hand.)
#
# Usage: release/cross-configure-check.sh ZIG JOBS      (as root: it registers the entry)
set -euo pipefail

ZIG="$1"
JOBS="${2:-1}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
ARCH=aarch64-musl
# shellcheck source=release/cache.sh
. "$HERE/cache.sh"
# shellcheck source=release/emulation.sh
. "$HERE/emulation.sh"
log() { echo "cross-configure: $*" >&2; }

OUT="$(mktemp -d)"
trap 'rm -rf --one-file-system "$OUT"; emulation_end' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The dependencies first (from the cache when there): their OpenSSL is what configure links to.
"$HERE/build-deps.sh" "$ARCH" "$ZIG" "$JOBS" >/dev/null

# A program of the target, which runs here exactly while the entry is registered.
printf 'int main(void) { return 0; }\n' >"$OUT/probe.c"
ZIG="$ZIG" "$HERE/toolchain/$ARCH-cc" -o "$OUT/probe" "$OUT/probe.c"
runs() { "$OUT/probe" 2>/dev/null; }

emulation_begin || { log "qemu-user cannot be registered here: $EMULATION_WHY"; exit 1; }
runs || { log "aarch64 programs do not run even with qemu-user registered"; exit 1; }
log "with aarch64 programs running here"
"$HERE/build-deps.sh" --configure-only "$ARCH" "$ZIG" "$JOBS" "$OUT/with"
emulation_end
if runs; then
  log "aarch64 programs still run: an entry of the system's or of another run at once; no check without one"
  exit 1
fi
log "with none running here"
"$HERE/build-deps.sh" --configure-only "$ARCH" "$ZIG" "$JOBS" "$OUT/without"

# Autoconf's own answer, as config.log records it.
crosses() {
  awk '/checking whether we are cross compiling/ { asked = 1; next }
       asked && /result:/ { print $NF; exit }' "$1" | grep -qx yes
}

status=0
for header in curl/lib/curl_config.h postgresql-15/src/include/pg_config.h; do
  package="${header%%/*}"
  for run in with without; do
    if ! crosses "$OUT/$run/$package/config.log"; then
      log "$package's configure $run aarch64 programs running did not cross-compile"
      status=1
    fi
  done
  if ! diff -u "$OUT/with/$header" "$OUT/without/$header" >&2; then
    log "$header differs with and without aarch64 programs running"
    status=1
  fi
done
[ "$status" -eq 0 ] && log "libcurl's and libpq's configure cross-compile and decide the same, with and without qemu-user"
exit "$status"
