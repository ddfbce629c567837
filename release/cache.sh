# Sourced by the release scripts and .ci/run: VASKOR_CACHE, the folder outside the clone that
# later runs on this machine reuse, from any clone: the release dependencies (deps/KEY/ARCH), the
# source archives (sources/), the compiler cache (ccache/), zig's own cache of the C++ runtime
# and libc stubs it builds per target (zig/) and the Debian roots (roots/).
# /var/cache/vaskor_core by default; ~/.cache/vaskor_core for a user who cannot write there.
#
# An entry is only ever used whole: it is built in a temporary folder beside its place and
# renamed into it at the end (cache_publish), so a run killed mid-way leaves no entry, and
# two runs at once each build their own and the first rename wins.

if [ -z "${VASKOR_CACHE:-}" ]; then
  VASKOR_CACHE=/var/cache/vaskor_core
  if ! mkdir -p "$VASKOR_CACHE" 2>/dev/null || [ ! -w "$VASKOR_CACHE" ]; then
    VASKOR_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/vaskor_core"
  fi
fi
mkdir -p "$VASKOR_CACHE"
VASKOR_CACHE="$(cd "$VASKOR_CACHE" && pwd -P)"
export VASKOR_CACHE
export ZIG_GLOBAL_CACHE_DIR="${ZIG_GLOBAL_CACHE_DIR:-$VASKOR_CACHE/zig}"

# cache_temp ENTRY: makes and prints a fresh temporary folder beside ENTRY (ENTRY.tmp-PID-XXXX),
# after removing those that runs no longer alive left there.
cache_temp() {
  local entry="$1" stale pid temp
  mkdir -p "$(dirname "$entry")"
  for stale in "$entry".tmp-*; do
    [ -d "$stale" ] || continue
    pid="${stale#"$entry".tmp-}"
    pid="${pid%%-*}"
    kill -0 "$pid" 2>/dev/null || rm -rf --one-file-system "$stale"
  done
  temp="$(mktemp -d "$entry.tmp-$$-XXXXXX")"
  chmod 755 "$temp"
  echo "$temp"
}

# cache_publish TEMP ENTRY: renames TEMP to ENTRY in one step. When another run published ENTRY
# first, its entry stays and TEMP is removed.
cache_publish() {
  local temp="$1" entry="$2"
  if ! mv -T "$temp" "$entry" 2>/dev/null; then
    [ -d "$entry" ] || { echo "cache: could not move $temp to $entry" >&2; return 1; }
    rm -rf --one-file-system "$temp"
  fi
}

# cache_ccache ROOT: the builds started from here go through ccache, kept in VASKOR_CACHE/ccache
# when ccache is installed. Paths under ROOT (the clone) are hashed relative to it and the
# working folder not at all, so a clone in another folder hits.
cache_ccache() {
  command -v ccache >/dev/null || return 0
  export CCACHE_DIR="$VASKOR_CACHE/ccache" CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=1
  # Sources unpacked just before the build (the sdist) are newer than ccache trusts by default.
  export CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime
  # A miss takes the headers from the compiler's own dependency list (-MD) instead of running
  # the preprocessor a second time: a cold build costs a tenth less.
  export CCACHE_DEPEND=1
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
}

# cache_lock NAME: waits for and takes the lock VASKOR_CACHE/locks/NAME.lock (letting go of the
# one taken before), held until cache_unlock or the shell's exit. zig's own cache deadlocks when
# two zig processes build the same target's C runtime at once (each holds one of its files and
# waits for the other's), so the release builds take one lock per target: one build of a
# target at a time on this machine.
cache_lock() {
  [ -z "${CACHE_LOCK_FD:-}" ] || cache_unlock
  mkdir -p "$VASKOR_CACHE/locks"
  exec {CACHE_LOCK_FD}>"$VASKOR_CACHE/locks/$1.lock"
  if ! flock -n "$CACHE_LOCK_FD"; then
    echo "cache: waiting for another build for $1 on this machine" >&2
    flock "$CACHE_LOCK_FD"
  fi
}
cache_unlock() {
  exec {CACHE_LOCK_FD}>&-
  CACHE_LOCK_FD=
}
