#!/usr/bin/env bash
# Builds and installs the TimescaleDB stand-in into the PostgreSQL server's directories
# (run as root). Skips the work when a real TimescaleDB is installed, or when this same
# stand-in already is. Server headers come from the server-dev package when installed,
# else from that package's archive, unpacked in a temporary directory (nothing of the
# system is upgraded).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
POSTGRES="$(ls -1d /usr/lib/postgresql/*/bin/postgres 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$POSTGRES" ]; then
  echo "timescaledb-standin: no PostgreSQL server under /usr/lib/postgresql" >&2
  exit 1
fi
MAJOR="$(basename "$(dirname "$(dirname "$POSTGRES")")")"
LIBDIR="/usr/lib/postgresql/$MAJOR/lib"
EXTDIR="/usr/share/postgresql/$MAJOR/extension"
MARKER="vaskor-standin"

# The stamp covers everything that goes into the installed files, this recipe included.
STAMP="$(cat "$HERE"/timescaledb.control "$HERE"/timescaledb--*.sql "$HERE"/timescaledb_standin.c "$HERE"/install.sh |
         sha256sum | cut -c1-16)"
if [ -f "$EXTDIR/timescaledb.control" ]; then
  if ! grep -q "$MARKER" "$EXTDIR/timescaledb.control"; then
    echo "timescaledb-standin: a real TimescaleDB is installed; leaving it alone"
    exit 0
  fi
  if grep -q "stamp $STAMP" "$EXTDIR/timescaledb.control" && [ -f "$LIBDIR/timescaledb_standin.so" ]; then
    exit 0
  fi
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
INCLUDE="/usr/include/postgresql/$MAJOR/server"
if [ ! -f "$INCLUDE/postgres.h" ]; then
  VERSION="$(dpkg-query -W -f='${Version}' "postgresql-$MAJOR" 2>/dev/null || true)"
  (cd "$WORK" && { apt-get download "postgresql-server-dev-$MAJOR=$VERSION" >/dev/null 2>&1 ||
                   apt-get download "postgresql-server-dev-$MAJOR" >/dev/null; })
  dpkg-deb -x "$WORK"/postgresql-server-dev-"$MAJOR"_*.deb "$WORK/root"
  INCLUDE="$WORK/root/usr/include/postgresql/$MAJOR/server"
fi

cc -O2 -fPIC -shared -Wall -Wno-unused-parameter -I"$INCLUDE" \
   -o "$WORK/timescaledb_standin.so" "$HERE/timescaledb_standin.c"
install -m 0755 "$WORK/timescaledb_standin.so" "$LIBDIR/timescaledb_standin.so"
install -m 0644 "$HERE"/timescaledb--*.sql "$EXTDIR/"
{ cat "$HERE/timescaledb.control"; echo "# stamp $STAMP"; } > "$EXTDIR/timescaledb.control"
chmod 0644 "$EXTDIR/timescaledb.control"
echo "timescaledb-standin: installed for PostgreSQL $MAJOR"
