# shellcheck shell=bash
# Sourced by release/portable.sh: the Debian roots and the parts' copies of them. What each root
# is made with, its stamp, making it (debootstrap, then its packages), and a part's life in a
# copy: begin_part, the files put in, end_part, and the cleanup on any exit.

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

# The roots and their stamps live outside the clone, in VASKOR_CACHE/roots (release/cache.sh),
# so that a fresh clone on this machine (CI's) reuses them. A real path: mount points and
# processes are matched against it.
# shellcheck source=release/cache.sh
. "$ROOT_DIR/release/cache.sh"
ROOTS="$VASKOR_CACHE/roots"
mkdir -p "$ROOTS"
ROOTS="$(cd "$ROOTS" && pwd -P)"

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

# A root is made and copied under its lock (ROOTS/NAME.lock), so that runs at once (CI makes
# several roots in processes of their own; another clone may want the same root) never make
# the same root twice or copy one that is being replaced. The lock is held by a small process
# (flock -o) that ends when its input closes, that is when the run unlocks or ends in any way:
# nothing the run starts inherits the lock, so programs that a run killed outright left in a
# root never keep the next run waiting.
root_lock() {
  local ready=""
  coproc ROOT_LOCK { exec flock -o "$ROOTS/$1.lock" sh -c 'echo locked; read -r _'; }
  if ! read -r -t 1 -u "${ROOT_LOCK[0]}" ready; then
    echo "portable: waiting for another run to finish the $1 root"
    read -r -u "${ROOT_LOCK[0]}" ready || true
  fi
  [ "$ready" = locked ] || { echo "portable: could not lock the $1 root" >&2; exit 1; }
}
root_unlock() {
  local input="${ROOT_LOCK[1]}" output="${ROOT_LOCK[0]}" pid="$ROOT_LOCK_PID"
  exec {input}>&- {output}<&-
  wait "$pid" || true
}

# Makes the root of suite NAME unless the cached one's stamp matches (with PORTABLE_REBUILD=1,
# unless it was made in this run).
make_root() {
  root_lock "$1"
  make_root_locked "$1"
  root_unlock
}

# The root is made in ROOTS/NAME.new and renamed to ROOTS/NAME only when complete; its stamp is
# written after that, and removed before anything else is touched, so a run killed at any point
# leaves no root that a later run takes for made.
declare -A MADE_IN_THIS_RUN=()
MAKING_ROOT=""
make_root_locked() {
  local suite="$1" dir="$ROOTS/$1" stamp="$ROOTS/$1.stamp" new="$ROOTS/$1.new"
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
  # What a run killed while making it left running there.
  root_stop_processes "$new"
  root_remove "$new" || exit 1
  mkdir -p "$WORK"
  MAKING_ROOT="$new"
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
  # debootstrap mounts /proc and /sys in the root for itself; none may stay in a kept root.
  local t
  for t in $(root_mounts_below "$new"); do umount "$t" 2>/dev/null || umount -l "$t"; done
  mv -T "$new" "$dir"
  MAKING_ROOT=""
  root_stamp "$suite" >"$stamp.new"
  mv "$stamp.new" "$stamp"
  MADE_IN_THIS_RUN[$suite]=1
  echo "portable: $suite root made in $((SECONDS - t0)) s, $(du -sh --one-file-system "$dir" | cut -f1)"
}

# A part works in a fresh copy of a root; a failure leaves it there for a look.
PART_ROOT=""
ARM64_PIDS=()
on_exit() {
  local status=$? v
  # The arm64-others versions running beside (release/portable/arm64.sh) end first.
  if [ "${#ARM64_PIDS[@]}" -gt 0 ]; then
    kill -TERM "${ARM64_PIDS[@]}" 2>/dev/null || true
    for v in 3.13 3.14 3.15; do root_stop_processes "$WORK/part-arm64-$v"; done
    wait "${ARM64_PIDS[@]}" 2>/dev/null || true
  fi
  # So do the host's suites of part wheels (release/portable/common.sh).
  end_host_suites
  if [ -n "$PART_ROOT" ]; then root_stop_processes "$PART_ROOT"; fi
  if [ -n "$MAKING_ROOT" ]; then root_stop_processes "$MAKING_ROOT"; fi
  root_unmount_all
  emulation_end
  if [ "$status" -ne 0 ] && [ -n "$PART_ROOT" ]; then
    echo "portable: failed; the root is kept in $PART_ROOT (removed by the next run)" >&2
  fi
}
trap on_exit EXIT

# begin_part PART ROOT: the part's copy of root ROOT, made first when needed.
begin_part() {
  root_lock "$2"
  make_root_locked "$2"
  PART_STARTED=$SECONDS
  PART_ROOT="$WORK/part-$1"
  root_remove "$PART_ROOT"
  mkdir -p "$WORK"
  cp -a "$ROOTS/$2" "$PART_ROOT"
  root_unlock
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

in_part_root() { root_run "$PART_ROOT" "$@"; }

# Emulated parts: aarch64 programs run through qemu-user, registered for this run only. Without
# it, the part is skipped, said so, and the run fails at the end.
SKIPPED=()
emulation_for() {
  emulation_begin && return 0
  echo "portable: part $1 skipped: $EMULATION_WHY" >&2
  SKIPPED+=("$1")
  return 1
}

