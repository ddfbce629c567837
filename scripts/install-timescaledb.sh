#!/usr/bin/env bash
# Builds TimescaleDB 2.28.3 from source and installs it into the newest PostgreSQL server
# under /usr/lib/postgresql (run as root). Debian does not package TimescaleDB, and 2.28.3
# is the newest release that still supports PostgreSQL 15.
#
# The source archive comes from TIMESCALEDB_SOURCE (a path or an http(s) URL); without it,
# the 2.28.3 archive is downloaded from TimescaleDB's releases on GitHub. Either layout is
# unpacked: a leading folder, or the files at the top level. Nothing is done when the
# installed extension is already this version.
set -euo pipefail

VERSION="2.28.3"
DEFAULT_URL="https://github.com/timescale/timescaledb/archive/refs/tags/${VERSION}.tar.gz"

POSTGRES="$(ls -1d /usr/lib/postgresql/*/bin/postgres 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$POSTGRES" ]; then
  echo "install-timescaledb: no PostgreSQL server under /usr/lib/postgresql" >&2
  exit 1
fi
MAJOR="$(basename "$(dirname "$(dirname "$POSTGRES")")")"
PG_CONFIG="/usr/lib/postgresql/$MAJOR/bin/pg_config"
EXTDIR="/usr/share/postgresql/$MAJOR/extension"
LIBDIR="/usr/lib/postgresql/$MAJOR/lib"

if [ -f "$EXTDIR/timescaledb.control" ] && grep -q "default_version = '$VERSION'" "$EXTDIR/timescaledb.control" &&
   [ -f "$LIBDIR/timescaledb-$VERSION.so" ] && [ -f "$LIBDIR/timescaledb-tsl-$VERSION.so" ]; then
  exit 0
fi

# The server's own pg_config (libpq-dev's one knows nothing of the server's headers).
if [ ! -x "$PG_CONFIG" ]; then
  echo "install-timescaledb: $PG_CONFIG is missing; install postgresql-server-dev-$MAJOR" >&2
  exit 1
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SOURCE="${TIMESCALEDB_SOURCE:-$DEFAULT_URL}"
case "$SOURCE" in
  http://*|https://*)
    echo "install-timescaledb: downloading $SOURCE"
    if ! curl -fsSL --retry 2 --connect-timeout 20 -o "$WORK/source.tar.gz" "$SOURCE"; then
      echo "install-timescaledb: could not download $SOURCE; set TIMESCALEDB_SOURCE to the path of" \
           "the TimescaleDB $VERSION source archive" >&2
      exit 1
    fi
    ARCHIVE="$WORK/source.tar.gz" ;;
  *)
    if [ ! -f "$SOURCE" ]; then
      echo "install-timescaledb: TIMESCALEDB_SOURCE names no file: $SOURCE" >&2
      exit 1
    fi
    ARCHIVE="$SOURCE" ;;
esac

mkdir "$WORK/src"
tar -xzf "$ARCHIVE" -C "$WORK/src"
SRC="$WORK/src"
# A leading folder (as GitHub's archives have) holds the tree; a bare archive is the tree.
if [ ! -f "$SRC/CMakeLists.txt" ]; then
  entries=("$SRC"/*)
  if [ "${#entries[@]}" -eq 1 ] && [ -f "${entries[0]}/CMakeLists.txt" ]; then
    SRC="${entries[0]}"
  else
    echo "install-timescaledb: $SOURCE does not look like a TimescaleDB source archive" >&2
    exit 1
  fi
fi

echo "install-timescaledb: building TimescaleDB $VERSION for PostgreSQL $MAJOR"
# The full build (compression, continuous aggregates), not the Apache-only one. It serves tests,
# benchmarks and examples: optimised lightly and without debug information, it builds in about
# half the time.
cmake -S "$SRC" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O1 -g0" \
  -DPG_CONFIG="$PG_CONFIG" \
  -DREGRESS_CHECKS=OFF -DTAP_CHECKS=OFF -DWARNINGS_AS_ERRORS=OFF -DAPACHE_ONLY=OFF \
  -DSEND_TELEMETRY_DEFAULT=OFF >"$WORK/configure.log" 2>&1 ||
  { tail -n 40 "$WORK/configure.log" >&2; echo "install-timescaledb: configure failed" >&2; exit 1; }
cmake --build "$WORK/build" -j "$(nproc)" >"$WORK/build.log" 2>&1 ||
  { tail -n 40 "$WORK/build.log" >&2; echo "install-timescaledb: build failed" >&2; exit 1; }
cmake --install "$WORK/build" >/dev/null
echo "install-timescaledb: installed TimescaleDB $VERSION"
