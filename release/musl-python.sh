#!/usr/bin/env bash
# Builds a CPython for x86-64 musl, to try the musllinux wheels on: CPython X.Y (3.11 or 3.13)
# from the upstream tarball that release/checks.lock pins, with musl-gcc (Debian's musl-tools,
# musl 1.2.3), and the modules the tests need: _sqlite3, zlib, _ctypes (libffi), _lzma, _ssl
# and _hashlib. SQLite, zlib, libffi and liblzma are built here for musl from the pinned
# sources, OpenSSL is the musl dependency build of the wheels (release/build-deps.sh
# x86_64-musl), whose prefix OPENSSL names; each is linked into the modules statically. Prints
# the installed prefix.
#
# Its bin/pythonX.Y runs through a musl 1.2.5 loader of its own (lib/musl/, from the pinned
# source; musl's loader is its C library): Debian 12's 1.2.3 cannot load libraries with packed
# relative relocations (DT_RELR, read from musl 1.2.4 on), which numpy's musllinux wheels bring.
#
# Usage: release/musl-python.sh [--prefix] X.Y OPENSSL [JOBS]
#
# The result is kept in VASKOR_CACHE/musl-python/KEY/X.Y (release/cache.sh), KEY made from the
# lock file, this script, OPENSSL's path (which holds its own key) and musl's version; it is
# built in a temporary folder and renamed into place once complete and checked. A build that
# lacks a module the tests need fails, naming it. With --prefix, prints the place and builds
# nothing.
set -euo pipefail

PREFIX_ONLY=0
if [ "${1:-}" = --prefix ]; then PREFIX_ONLY=1; shift; fi
VERSION="$1"
OPENSSL="$2"
JOBS="${3:-1}"
case "$VERSION" in 3.11 | 3.13) ;; *) echo "musl-python: X.Y is 3.11 or 3.13, not $VERSION" >&2; exit 2 ;; esac

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
LOCK="$HERE/checks.lock"
# shellcheck source=release/cache.sh
. "$HERE/cache.sh"
log() { echo "musl-python[$VERSION]: $*" >&2; }

# musl-gcc, tclsh, which SQLite's build runs to make its one-file source, and patchelf.
if ! command -v musl-gcc >/dev/null || ! command -v tclsh >/dev/null || ! command -v patchelf >/dev/null; then
  log "installing musl-tools, tcl and patchelf"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends musl-tools tcl patchelf >/dev/null ||
    { log "musl-gcc, tclsh or patchelf is missing and musl-tools, tcl or patchelf did not install"; exit 1; }
fi
MUSL="$(dpkg-query -W -f '${Version}' musl 2>/dev/null || musl-gcc -dumpversion)"
KEY="$( (cat "$LOCK" "$HERE/musl-python.sh"; echo "$OPENSSL" "$MUSL") | sha256sum | cut -c1-16)"
ENTRY="$VASKOR_CACHE/musl-python/$KEY/$VERSION"
if [ "$PREFIX_ONLY" = 1 ] || [ -f "$ENTRY/.done" ]; then
  echo "$ENTRY"
  exit 0
fi
[ -f "$OPENSSL/lib/libssl.a" ] && [ -f "$OPENSSL/lib/libcrypto.a" ] && [ -d "$OPENSSL/include/openssl" ] ||
  { log "$OPENSSL holds no OpenSSL built for musl (release/build-deps.sh x86_64-musl)"; exit 1; }
[ -e "$ENTRY" ] && rm -rf --one-file-system "$ENTRY"

TEMP="$(cache_temp "$ENTRY")"
trap 'rm -rf --one-file-system "$TEMP"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
WORK="$TEMP/work"
LIBS="$WORK/libs"
mkdir -p "$WORK" "$LIBS/include" "$LIBS/lib/pkgconfig" "$WORK/bin" "$WORK/kernel"
# shellcheck source=release/sources.sh
. "$HERE/sources.sh"
t0=$SECONDS

# musl-gcc with the kernel's headers (linux/, asm/, asm-generic/), which musl does not ship, and
# nothing else of glibc's; it names its target x86_64-linux-musl, as CPython's configure asks
# (it checks the compiler's multiarch against the platform it works out).
ln -s /usr/include/linux "$WORK/kernel/linux"
ln -s /usr/include/asm-generic "$WORK/kernel/asm-generic"
ln -s /usr/include/x86_64-linux-gnu/asm "$WORK/kernel/asm"
cat >"$WORK/bin/cc" <<EOF
#!/bin/sh
for a in "\$@"; do [ "\$a" = -print-multiarch ] || [ "\$a" = --print-multiarch ] && { echo x86_64-linux-musl; exit 0; }; done
exec musl-gcc "\$@" -idirafter "$WORK/kernel"
EOF
chmod +x "$WORK/bin/cc"
CC="$WORK/bin/cc"
CFLAGS="-O2 -fPIC"
# Only the libraries built here are found by pkg-config: none of the host's (glibc's) ones.
export PKG_CONFIG_LIBDIR="$LIBS/lib/pkgconfig" PKG_CONFIG_PATH=

build() {
  local name="$1"; shift
  (cd "$src" && "$@") >>"$WORK/$name.log" 2>&1 || { tail -n 30 "$WORK/$name.log" >&2; log "$name did not build"; exit 1; }
}

log "musl's loader"
src="$(unpack_package musl)"
build musl sh -c "./configure --prefix=/usr --syslibdir=/lib CC=gcc && make -j '$JOBS' lib/libc.so"
LOADER="$src/lib/libc.so"

log "zlib"
src="$(unpack_package zlib)"
build zlib sh -c "CC='$CC' CFLAGS='$CFLAGS' ./configure --static --prefix='$LIBS' && make -j '$JOBS' libz.a && make install"

log "libffi"
src="$(unpack_package libffi)"
build libffi sh -c "./configure --host=x86_64-linux-musl --prefix='$LIBS' --disable-shared --enable-static --with-pic \
  --disable-docs --disable-multi-os-directory CC='$CC' CFLAGS='$CFLAGS' && make -j '$JOBS' && make install"

log "liblzma"
src="$(unpack_package xz-utils)"
build xz-utils sh -c "./configure --host=x86_64-linux-musl --prefix='$LIBS' --disable-shared --enable-static --with-pic \
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-scripts --disable-doc --disable-nls \
  CC='$CC' CFLAGS='$CFLAGS' && make -j '$JOBS' && make install"

log "SQLite"
src="$(unpack_package sqlite3)"
# The library alone, as CPython's _sqlite3 builds against it (no shell, no Tcl binding).
build sqlite3 sh -c "./configure --host=x86_64-linux-musl --prefix='$LIBS' --disable-shared --enable-static \
  --disable-tcl --disable-readline --disable-load-extension CC='$CC' CFLAGS='$CFLAGS' && make -j '$JOBS' libsqlite3.la"
cp "$src/.libs/libsqlite3.a" "$LIBS/lib/"
cp "$src/sqlite3.h" "$LIBS/include/"
printf 'Name: SQLite\nDescription: SQLite\nVersion: 3.40.1\nLibs: -L%s/lib -lsqlite3\nCflags: -I%s/include\n' \
  "$LIBS" "$LIBS" >"$LIBS/lib/pkgconfig/sqlite3.pc"

log "CPython"
# Debian's patches fit its own build, not a plain ./configure.
src="$(SKIP_PATCHES='.' unpack_package "python$VERSION")"
build python sh -c "./configure --prefix='$ENTRY' --with-ensurepip=install --with-openssl='$OPENSSL' \
  --with-openssl-rpath=no CC='$CC' CFLAGS='-O2' LDFLAGS='-L$LIBS/lib' CPPFLAGS='-I$LIBS/include' && \
  make -j '$JOBS' && make install DESTDIR='$WORK/stage'"

STAGED="$WORK/stage$ENTRY"
PY="$STAGED/bin/python$VERSION"
# What the module's tests and their tools need of the interpreter.
missing="$("$PY" - <<'PY'
import importlib, sysconfig
need = ["_ssl", "_hashlib", "_sqlite3", "zlib", "_ctypes", "_lzma", "_decimal", "_json", "pyexpat", "_socket",
        "select", "_posixsubprocess", "_multiprocessing", "binascii", "_struct", "math", "_datetime", "pip",
        "_testcapi"]
gone = []
for name in need:
    try:
        importlib.import_module(name)
    except ImportError:
        gone.append(name)
soabi = sysconfig.get_config_var("SOABI")
if not soabi.endswith("-x86_64-linux-musl"):
    gone.append("SOABI " + soabi)
print(" ".join(gone))
PY
)" || { log "the built CPython does not start"; exit 1; }
[ -z "$missing" ] || { log "the built CPython lacks what the tests need: $missing (see $WORK/python.log)"; exit 1; }

mkdir -p "$STAGED/lib/musl"
cp "$LOADER" "$STAGED/lib/musl/ld-musl-x86_64.so.1"
patchelf --set-interpreter "$ENTRY/lib/musl/ld-musl-x86_64.so.1" "$PY"
cache_publish "$STAGED" "$ENTRY"
# Only now is the loader where the interpreter looks for it; an entry that does not start is
# removed, so a later run builds it anew.
# (The loader run alone prints its version and exits with 1.)
loader_says="$("$ENTRY/lib/musl/ld-musl-x86_64.so.1" 2>&1 || true)"
if ! "$ENTRY/bin/python$VERSION" -c 'import _ssl, _sqlite3' || [[ "$loader_says" != *$'\nVersion 1.2.5\n'* ]]; then
  rm -rf --one-file-system "$ENTRY"
  log "the built CPython does not start with its musl 1.2.5 loader"
  exit 1
fi
touch "$ENTRY/.done"
log "built in $((SECONDS - t0)) s into $ENTRY"
echo "$ENTRY"
