# Sourced by release/portable.sh: what the Debian 11 root gets beyond debootstrap, to run the
# whole suite against the oldest glibc the wheels are tried on (2.31). Debian 11 has neither
# CPython 3.11 nor a PostgreSQL that TimescaleDB 2.28 supports, so both are built there with its
# own GCC 10, from Debian 12's source packages: CPython 3.11 (release/checks.lock, its upstream
# tarball) into /usr/local, and PostgreSQL 15's server (the version release/sources.lock pins)
# into Debian's layout under /usr/lib/postgresql/15, where the tests and install-timescaledb.sh
# look.

# bullseye_setup ROOT: builds both and TimescaleDB in ROOT (mounted as root_mount_system leaves it).
bullseye_setup() {
  local root="$1" src log="$WORK/bullseye-setup.log"
  local LOCK DOWNLOADS="$ROOT_DIR/build/release/sources" WORK_SAVED="$WORK"
  # shellcheck source=release/sources.sh
  . "$ROOT_DIR/release/sources.sh"
  log() { echo "portable: $*" >&2; }
  WORK="$ROOT_DIR/build/portable/bullseye-sources"
  rm -rf "$WORK"
  mkdir -p "$WORK"

  LOCK="$ROOT_DIR/release/checks.lock"
  # The orig tarball alone: Debian's patches fit its own build (modules built into the
  # interpreter, pip handed over to its python3-venv package), not a plain ./configure.
  src="$(SKIP_PATCHES='.' unpack_package python3.11)"
  tar -C "$src" -cf - . | root_run "$root" sh -c 'mkdir -p /opt/src/python && tar -C /opt/src/python -xf -'
  LOCK="$ROOT_DIR/release/sources.lock"
  src="$(unpack_package postgresql-15)"
  tar -C "$src" -cf - . | root_run "$root" sh -c 'mkdir -p /opt/src/postgresql && tar -C /opt/src/postgresql -xf -'
  rm -rf "$WORK"
  WORK="$WORK_SAVED"

  log "building CPython 3.11 in the bullseye root"
  root_run "$root" sh -c 'cd /opt/src/python && ./configure --prefix=/usr/local --with-ensurepip=install \
      >/opt/src/python.log 2>&1 && make -j "$1" >>/opt/src/python.log 2>&1 && make altinstall >>/opt/src/python.log 2>&1' \
    sh "$JOBS" || { root_run "$root" tail -n 30 /opt/src/python.log >&2; log "CPython did not build"; exit 1; }
  log "building PostgreSQL 15 in the bullseye root"
  root_run "$root" sh -c 'cd /opt/src/postgresql && ./configure --prefix=/usr/lib/postgresql/15 \
      --datadir=/usr/share/postgresql/15 --libdir=/usr/lib/postgresql/15/lib --includedir=/usr/include/postgresql \
      --with-openssl --without-readline --without-icu >/opt/src/postgresql.log 2>&1 &&
      make -j "$1" >>/opt/src/postgresql.log 2>&1 && make install >>/opt/src/postgresql.log 2>&1' \
    sh "$JOBS" || { root_run "$root" tail -n 30 /opt/src/postgresql.log >&2; log "PostgreSQL did not build"; exit 1; }
  root_run "$root" sh -c 'getent passwd postgres >/dev/null || useradd --system --user-group --home-dir /var/lib/postgresql postgres'
  log "building TimescaleDB in the bullseye root"
  root_write "$root" /opt/timescaledb/source.tar.gz <"$(timescaledb_archive)"
  root_write "$root" /opt/timescaledb/install-timescaledb.sh 755 <"$ROOT_DIR/scripts/install-timescaledb.sh"
  root_run "$root" env TIMESCALEDB_SOURCE=/opt/timescaledb/source.tar.gz /opt/timescaledb/install-timescaledb.sh \
    >"$log" 2>&1 || { tail -n 30 "$log" >&2; log "TimescaleDB did not build"; exit 1; }
  root_run "$root" rm -rf /opt/timescaledb /opt/src
}
