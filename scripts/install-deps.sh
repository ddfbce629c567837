#!/usr/bin/env bash
# Installs what building and testing vaskor_core needs, skipping what is already there.
# Works on Debian 12 and Debian 13; run as root or with sudo available.
#
# With --packages-only it stops after the Debian packages that building the module needs
# (what `pip install` of the sdist needs), before the virtual environment and TimescaleDB.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${VASKOR_VENV:-$ROOT/.venv}"
PACKAGES_ONLY=0
case "${1:-}" in
  "") ;;
  --packages-only) PACKAGES_ONLY=1 ;;
  *) echo "usage: $0 [--packages-only]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Debian packages: compiler and build tools, TLS, HTTP, WebSocket (Boost.Beast/Asio),
# JSON reading, PostgreSQL client and server, the C++ test framework, curl for fetching
# the TimescaleDB source when no local archive is given, and Graphviz for the manual's pictures.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libssl-dev libcurl4-openssl-dev
  libboost-dev libboost-system-dev
  libsimdjson-dev
  libpq-dev postgresql
  libgtest-dev libgmock-dev
  ca-certificates curl
  graphviz
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

updated=0
apt_update_once() {
  if [ "$updated" = 0 ]; then $SUDO apt-get update -qq || true; updated=1; fi
}

apt_install() {
  echo "install-deps: installing $*"
  apt_update_once
  $SUDO apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done

find_python() {
  if command -v python3.13 >/dev/null 2>&1 && python3.13 -c 'import sys; assert sys.version_info[:2]==(3,13)' 2>/dev/null; then
    command -v python3.13; return 0
  fi
  local c
  for c in "$HOME"/.pyenv/versions/3.13*/bin/python3.13; do
    if [ -x "$c" ]; then echo "$c"; return 0; fi
  done
  return 1
}

# Building needs Python.h; the virtual environment needs ensurepip, which Debian keeps in
# python3.13-venv.
python_complete() {
  "$1" - 2>/dev/null <<'PY'
import ensurepip, os, sysconfig
assert os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
PY
}

# Debian 13 ships python3.13, though often without its headers and venv; Debian 12 relies on
# one already present (pyenv or PATH).
if ! PY="$(find_python)" || ! python_complete "$PY"; then
  apt_update_once
  if apt-cache show python3.13-dev >/dev/null 2>&1; then
    missing+=(python3.13 python3.13-dev python3.13-venv)
  fi
fi

if [ "${#missing[@]}" -gt 0 ]; then apt_install "${missing[@]}"; fi

if [ "$PACKAGES_ONLY" = 1 ]; then exit 0; fi

PY="$(find_python)" || { echo "install-deps: CPython 3.13 not found (python3.13 on PATH or ~/.pyenv/versions/3.13*)" >&2; exit 1; }

if [ ! -x "$VENV/bin/python" ] || ! "$VENV/bin/python" -c 'import sys; assert sys.version_info[:2]==(3,13)' 2>/dev/null; then
  rm -rf "$VENV"
  "$PY" -m venv "$VENV"
fi
"$VENV/bin/python" -m pip install -q --disable-pip-version-check -r "$ROOT/requirements-dev.txt"

# TimescaleDB is not packaged for Debian: it is built from source against the installed
# server (see scripts/install-timescaledb.sh for TIMESCALEDB_SOURCE). The server's headers
# include ICU's when PostgreSQL is built with ICU, as Debian's is; Debian 13's server-dev
# package no longer brings them.
PG_MAJOR="$(ls -1d /usr/lib/postgresql/*/bin/postgres | sort -V | tail -n 1 | cut -d/ -f5)"
server_dev=()
for p in "postgresql-server-dev-$PG_MAJOR" libicu-dev; do
  installed "$p" || server_dev+=("$p")
done
if [ "${#server_dev[@]}" -gt 0 ]; then apt_install "${server_dev[@]}"; fi
$SUDO env ${TIMESCALEDB_SOURCE:+TIMESCALEDB_SOURCE="$TIMESCALEDB_SOURCE"} "$ROOT/scripts/install-timescaledb.sh"
