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

# The interpreter the module is built for: the one PYTHON names (`make PYTHON=...`), else the
# newest supported CPython this machine has (scripts/pythons.sh says where it looks).
# shellcheck source=scripts/pythons.sh
. "$ROOT/scripts/pythons.sh"
find_python() {
  local v
  # PYTHON=python3.X is looked for as the versions are; anything else is taken as it is.
  case "${PYTHON:-}" in
    "") ;;
    python3.[0-9]|python3.[0-9][0-9]) find_cpython "${PYTHON#python}"; return ;;
    *) command -v "$PYTHON" 2>/dev/null; return ;;
  esac
  for v in "${SUPPORTED_PYTHONS[@]}"; do find_cpython "$v" && return 0; done
  return 1
}

# Debian's own python3.X often comes without its headers and venv: both are added. With no
# supported Python at all, the system's python3 is installed (3.11 on Debian 12, 3.13 on 13).
if PY="$(find_python)"; then
  VERSION="$(cpython_version "$PY")"
  if [ -n "$VERSION" ] && ! python_complete "$PY"; then
    apt_update_once
    if apt-cache show "python$VERSION-dev" >/dev/null 2>&1; then
      missing+=("python$VERSION" "python$VERSION-dev" "python$VERSION-venv")
    fi
  fi
elif [ -z "${PYTHON:-}" ]; then
  missing+=(python3 python3-dev python3-venv)
fi

if [ "${#missing[@]}" -gt 0 ]; then apt_install "${missing[@]}"; fi

PY="$(find_python)" || {
  if [ -n "${PYTHON:-}" ]; then echo "install-deps: PYTHON=$PYTHON names no working interpreter (on PATH, or for python3.X under ~/.pyenv/versions/3.X*)" >&2
  else echo "install-deps: no CPython ${SUPPORTED_PYTHONS[*]} found (pythonX.Y on PATH or ~/.pyenv/versions/X.Y*)" >&2
  fi
  exit 1
}
VERSION="$(cpython_version "$PY")"
if [ -z "$VERSION" ] || [ "$(printf '%s\n' "$OLDEST_PYTHON" "$VERSION" | sort -V | head -n 1)" != "$OLDEST_PYTHON" ]; then
  echo "install-deps: $PY is ${VERSION:+CPython }${VERSION:-not CPython}; vaskor_core needs CPython $OLDEST_PYTHON or newer" >&2
  exit 1
fi
if ! python_complete "$PY"; then
  echo "install-deps: $PY lacks its headers (Python.h) or ensurepip; install them for CPython $VERSION" >&2
  exit 1
fi
case " ${SUPPORTED_PYTHONS[*]} " in
  *" $VERSION "*) ;;
  *) echo "install-deps: CPython $VERSION is newer than the versions vaskor_core is tested with (${SUPPORTED_PYTHONS[*]})" >&2 ;;
esac

if [ "$PACKAGES_ONLY" = 1 ]; then exit 0; fi

# The virtual environment follows the chosen interpreter: one of another version is made anew.
if [ -x "$VENV/bin/python" ] && [ "$(cpython_version "$VENV/bin/python")" != "$VERSION" ]; then
  echo "install-deps: $VENV holds Python $(cpython_version "$VENV/bin/python"); making it anew with $VERSION"
  rm -rf "$VENV"
fi
if [ ! -x "$VENV/bin/python" ]; then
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
