#!/usr/bin/env bash
# Installs what building and testing vaskor_core needs, skipping what is already there.
# Works on Debian 12 and Debian 13; run as root or with sudo available.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${VASKOR_VENV:-$ROOT/.venv}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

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

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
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

# Debian 13 ships python3.13; Debian 12 relies on one already present (pyenv or PATH).
if ! find_python >/dev/null; then
  if apt-cache show python3.13-dev >/dev/null 2>&1; then
    missing+=(python3.13 python3.13-dev python3.13-venv)
  fi
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

PY="$(find_python)" || { echo "install-deps: CPython 3.13 not found (python3.13 on PATH or ~/.pyenv/versions/3.13*)" >&2; exit 1; }

if [ ! -x "$VENV/bin/python" ] || ! "$VENV/bin/python" -c 'import sys; assert sys.version_info[:2]==(3,13)' 2>/dev/null; then
  rm -rf "$VENV"
  "$PY" -m venv "$VENV"
fi
"$VENV/bin/python" -m pip install -q --disable-pip-version-check -r "$ROOT/requirements-dev.txt"

# TimescaleDB is not packaged for Debian: it is built from source against the installed
# server (see scripts/install-timescaledb.sh for TIMESCALEDB_SOURCE).
PG_MAJOR="$(ls -1d /usr/lib/postgresql/*/bin/postgres | sort -V | tail -n 1 | cut -d/ -f5)"
if ! dpkg-query -W -f='${Status}' "postgresql-server-dev-$PG_MAJOR" 2>/dev/null | grep -q "install ok installed"; then
  echo "install-deps: installing postgresql-server-dev-$PG_MAJOR"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq --no-install-recommends "postgresql-server-dev-$PG_MAJOR"
fi
$SUDO env ${TIMESCALEDB_SOURCE:+TIMESCALEDB_SOURCE="$TIMESCALEDB_SOURCE"} "$ROOT/scripts/install-timescaledb.sh"
