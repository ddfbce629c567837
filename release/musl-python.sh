#!/usr/bin/env bash
# Builds a CPython for musl, to try the musllinux wheels on: CPython X.Y (3.11 or 3.13) from the
# upstream tarball that release/checks.lock pins, for x86-64 or aarch64, and the modules the
# tests need: _sqlite3, zlib, _ctypes (libffi), _lzma, _ssl and _hashlib. SQLite, zlib, libffi
# and liblzma are built here for musl from the pinned sources, OpenSSL is the musl dependency
# build of the wheels (release/build-deps.sh <cpu>-musl), whose prefix OPENSSL names; each is
# linked into the modules statically. Prints the installed prefix.
#
# x86-64 is built with musl-gcc (Debian's musl-tools, musl 1.2.3). aarch64 is cross-built on
# this x86-64 machine (emulated, the build would take hours) with the release toolchain's zig
# for aarch64-linux-musl (its musl 1.2.5, linked dynamically, so that the interpreter loads
# extension modules), ZIG naming the zig executable, and its loader with Debian's
# gcc-aarch64-linux-gnu; this machine's CPython X.Y runs the build steps that need Python, and
# the checks run under qemu-user (release/emulation.sh).
#
# Its bin/pythonX.Y runs through a musl 1.2.5 loader of its own (lib/musl/, from the pinned
# source; musl's loader is its C library): Debian 12's 1.2.3 cannot load libraries with packed
# relative relocations (DT_RELR, read from musl 1.2.4 on), which numpy's musllinux wheels bring.
#
# Usage: release/musl-python.sh [--prefix] [--arch x86_64|aarch64] [--glibc] X.Y OPENSSL [JOBS]
#
# --glibc builds the same CPython for this machine's glibc instead (x86-64 only): gcc, the same
# sources, libraries and flags, no loader of its own, OPENSSL the glibc dependency build. It is
# the interpreter the musl one is timed against (bench/compare_libcs.py), so that the C library
# is the only difference.
#
# The result is kept in VASKOR_CACHE/musl-python/KEY/X.Y (release/cache.sh), KEY made from the
# lock file, this script, OPENSSL's path (which holds its own key) and the compiler's musl (the
# Debian package's version, or zig's version and the target); it is built in a temporary folder
# and renamed into place once complete and checked. A build that lacks a module the tests need
# fails, naming it. With --prefix, prints the place and builds nothing.
set -euo pipefail

PREFIX_ONLY=0
if [ "${1:-}" = --prefix ]; then PREFIX_ONLY=1; shift; fi
CPU=x86_64
if [ "${1:-}" = --arch ]; then CPU="$2"; shift 2; fi
case "$CPU" in x86_64 | aarch64) ;; *) echo "musl-python: --arch is x86_64 or aarch64, not $CPU" >&2; exit 2 ;; esac
LIBC=musl
if [ "${1:-}" = --glibc ]; then LIBC=gnu; shift; fi
[ "$LIBC:$CPU" != gnu:aarch64 ] || { echo "musl-python: --glibc builds for x86-64 only" >&2; exit 2; }
TRIPLET="$CPU-linux-$LIBC"
VERSION="$1"
OPENSSL="$2"
JOBS="${3:-1}"
case "$VERSION" in 3.11 | 3.13) ;; *) echo "musl-python: X.Y is 3.11 or 3.13, not $VERSION" >&2; exit 2 ;; esac

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
LOCK="$HERE/checks.lock"
# shellcheck source=release/cache.sh
. "$HERE/cache.sh"
# shellcheck source=release/emulation.sh
. "$HERE/emulation.sh"
# shellcheck source=scripts/pythons.sh
. "$HERE/../scripts/pythons.sh"
log() { echo "musl-python[$CPU $VERSION]: $*" >&2; }

# musl-gcc, tclsh, which SQLite's build runs to make its one-file source, and patchelf.
if ! command -v musl-gcc >/dev/null || ! command -v tclsh >/dev/null || ! command -v patchelf >/dev/null; then
  log "installing musl-tools, tcl and patchelf"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends musl-tools tcl patchelf >/dev/null ||
    { log "musl-gcc, tclsh or patchelf is missing and musl-tools, tcl or patchelf did not install"; exit 1; }
fi
if [ "$LIBC" = gnu ]; then
  MUSL="glibc $(getconf GNU_LIBC_VERSION) gcc $(gcc -dumpfullversion)"
elif [ "$CPU" = x86_64 ]; then
  MUSL="$(dpkg-query -W -f '${Version}' musl 2>/dev/null || musl-gcc -dumpversion)"
else
  MUSL="zig $("${ZIG:?ZIG names the zig executable}" version) $TRIPLET"
fi
KEY="$( (cat "$LOCK" "$HERE/musl-python.sh"; echo "$OPENSSL" "$MUSL") | sha256sum | cut -c1-16)"
ENTRY="$VASKOR_CACHE/musl-python/$KEY/$VERSION"
if [ "$PREFIX_ONLY" = 1 ] || [ -f "$ENTRY/.done" ]; then
  echo "$ENTRY"
  exit 0
fi
[ -f "$OPENSSL/lib/libssl.a" ] && [ -f "$OPENSSL/lib/libcrypto.a" ] && [ -d "$OPENSSL/include/openssl" ] ||
  { log "$OPENSSL holds no OpenSSL (release/build-deps.sh $CPU-musl, or $CPU for --glibc)"; exit 1; }
[ -e "$ENTRY" ] && rm -rf --one-file-system "$ENTRY"

TEMP="$(cache_temp "$ENTRY")"
trap 'rm -rf --one-file-system "$TEMP"; emulation_end' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
WORK="$TEMP/work"
LIBS="$WORK/libs"
mkdir -p "$WORK" "$LIBS/include" "$LIBS/lib/pkgconfig" "$WORK/bin" "$WORK/kernel"
# shellcheck source=release/sources.sh
. "$HERE/sources.sh"
t0=$SECONDS

# The compiler and archiver, and musl's loader's configure settings, by architecture; CROSS is
# what CPython's configure needs to cross-build.
CROSS=()
# Libraries every link of CPython's takes.
LINK_LIBS=""
if [ "$LIBC" = gnu ]; then
  COMPILER=gcc COMPILER_ARGS="" AR=ar RANLIB=ranlib
  # SQLite's math functions are in glibc's libm, which CPython's configure does not add when it
  # tries the static SQLite (on musl they are in the C library).
  LINK_LIBS="-lm"
elif [ "$CPU" = x86_64 ]; then
  # musl-gcc with the kernel's headers (linux/, asm/, asm-generic/), which musl does not ship,
  # and nothing else of glibc's.
  ln -s /usr/include/linux "$WORK/kernel/linux"
  ln -s /usr/include/asm-generic "$WORK/kernel/asm-generic"
  ln -s /usr/include/x86_64-linux-gnu/asm "$WORK/kernel/asm"
  COMPILER="musl-gcc"
  COMPILER_ARGS="-idirafter $WORK/kernel"
  AR=ar RANLIB=ranlib
  LOADER_CONFIGURE="CC=gcc"
else
  # zig brings musl's and the kernel's headers for the target. Its musl executables are static
  # unless asked otherwise, and a static interpreter cannot load extension modules. zig's
  # cache takes one build of a target at a time (release/cache.sh).
  cache_lock "$CPU-musl"
  emulation_begin || { log "aarch64 programs cannot run here to check the build: $EMULATION_WHY"; exit 1; }
  COMPILER="$HERE/toolchain/$CPU-musl-cc -dynamic"
  # zig makes __DATE__ an error (for reproducible builds); CPython's build information has it.
  COMPILER_ARGS="-Wno-error=date-time"
  AR="$HERE/toolchain/$CPU-musl-ar" RANLIB="$HERE/toolchain/$CPU-musl-ranlib"
  # Not musl's loader: zig's linker makes the functions its own runtime also defines (memcpy,
  # strlen, the math functions) local to the libc.so it links, where programs cannot find them.
  # Debian's cross gcc builds musl as upstream intends.
  if ! command -v "$CPU-linux-gnu-gcc" >/dev/null; then
    log "installing gcc-$CPU-linux-gnu"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "gcc-$CPU-linux-gnu" >/dev/null ||
      { log "gcc-$CPU-linux-gnu is missing and did not install"; exit 1; }
  fi
  LOADER_CONFIGURE="--target=$TRIPLET CROSS_COMPILE=$CPU-linux-gnu-"
  build_python="$(find_cpython "$VERSION")" ||
    { log "a cross build runs a CPython $VERSION of this machine, and there is none"; exit 1; }
  # What configure cannot find out without running the target's programs.
  printf 'ac_cv_file__dev_ptmx=yes\nac_cv_file__dev_ptc=no\nac_cv_buggy_getaddrinfo=no\n' >"$WORK/config.site"
  export CONFIG_SITE="$WORK/config.site"
  # The build system is named a musl one: CPython 3.11's configure reads the C library of the
  # platform triplet from the build system's name, not the host's. binutils' readelf reads any
  # processor's files; configure wants it by its path.
  CROSS=(--build=x86_64-linux-musl "--host=$TRIPLET" "--with-build-python=$build_python"
         "READELF=$(command -v readelf)")
fi
# The compiler as the builds see it: it names its target <cpu>-linux-<libc>, as CPython's
# configure asks (it checks the compiler's multiarch against the platform it works out).
cat >"$WORK/bin/cc" <<EOF
#!/bin/sh
for a in "\$@"; do [ "\$a" = -print-multiarch ] || [ "\$a" = --print-multiarch ] && { echo $TRIPLET; exit 0; }; done
exec $COMPILER "\$@" $COMPILER_ARGS
EOF
chmod +x "$WORK/bin/cc"
CC="$WORK/bin/cc"
CFLAGS="-O2 -fPIC"
TOOLS="CC='$CC' AR='$AR' RANLIB='$RANLIB'"
# Each configure is told the build system as well as the host, so that whether it cross-compiles
# never hangs on whether an aarch64 program happens to run here (qemu-user registered with
# binfmt_misc by this run or another): for this machine's processor both are named alike and its
# programs run; for aarch64 it cross-compiles.
BUILD_TRIPLET="$TRIPLET"
[ "$CPU" = "$(uname -m)" ] || BUILD_TRIPLET="$(uname -m)-linux-gnu"
# Only the libraries built here are found by pkg-config: none of the host's (glibc's) ones.
export PKG_CONFIG_LIBDIR="$LIBS/lib/pkgconfig" PKG_CONFIG_PATH=

build() {
  local name="$1"; shift
  (cd "$src" && "$@") >>"$WORK/$name.log" 2>&1 || { tail -n 30 "$WORK/$name.log" >&2; log "$name did not build"; exit 1; }
}

if [ "$LIBC" = musl ]; then
  log "musl's loader"
  src="$(unpack_package musl)"
  build musl sh -c "./configure --prefix=/usr --syslibdir=/lib $LOADER_CONFIGURE && make -j '$JOBS' lib/libc.so"
  LOADER="$src/lib/libc.so"
fi

log "zlib"
src="$(unpack_package zlib)"
build zlib sh -c "$TOOLS CFLAGS='$CFLAGS' ./configure --static --prefix='$LIBS' && make -j '$JOBS' libz.a && make install"

log "libffi"
src="$(unpack_package libffi)"
# Its tramp.c calls a function of closures.c that no header declares: a warning for gcc 12, an
# error for zig's clang.
build libffi sh -c "./configure --build=$BUILD_TRIPLET --host=$TRIPLET --prefix='$LIBS' --disable-shared --enable-static --with-pic \
  --disable-docs --disable-multi-os-directory $TOOLS CFLAGS='$CFLAGS -Wno-error=implicit-function-declaration' && make -j '$JOBS' && make install"

log "liblzma"
src="$(unpack_package xz-utils)"
build xz-utils sh -c "./configure --build=$BUILD_TRIPLET --host=$TRIPLET --prefix='$LIBS' --disable-shared --enable-static --with-pic \
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-scripts --disable-doc --disable-nls \
  $TOOLS CFLAGS='$CFLAGS' && make -j '$JOBS' && make install"

log "SQLite"
src="$(unpack_package sqlite3)"
# The library alone, as CPython's _sqlite3 builds against it (no shell, no Tcl binding).
build sqlite3 sh -c "./configure --build=$BUILD_TRIPLET --host=$TRIPLET --prefix='$LIBS' --disable-shared --enable-static \
  --disable-tcl --disable-readline --disable-load-extension $TOOLS CFLAGS='$CFLAGS' && make -j '$JOBS' libsqlite3.la"
cp "$src/.libs/libsqlite3.a" "$LIBS/lib/"
cp "$src/sqlite3.h" "$LIBS/include/"
printf 'Name: SQLite\nDescription: SQLite\nVersion: 3.40.1\nLibs: -L%s/lib -lsqlite3\nCflags: -I%s/include\n' \
  "$LIBS" "$LIBS" >"$LIBS/lib/pkgconfig/sqlite3.pc"

log "CPython"
# Debian's patches fit its own build, not a plain ./configure. A cross build's `make install`
# would run ensurepip with the build Python, into that Python's own place: pip is installed
# below by the interpreter itself.
ENSUREPIP=install
[ "${#CROSS[@]}" -eq 0 ] || ENSUREPIP=no
src="$(SKIP_PATCHES='.' unpack_package "python$VERSION")"
build python sh -c "./configure ${CROSS[*]} --prefix='$ENTRY' --with-ensurepip=$ENSUREPIP --with-openssl='$OPENSSL' \
  --with-openssl-rpath=no $TOOLS CFLAGS='-O2' LDFLAGS='-L$LIBS/lib' CPPFLAGS='-I$LIBS/include' LIBS='$LINK_LIBS' && \
  make -j '$JOBS' && make install DESTDIR='$WORK/stage'"

STAGED="$WORK/stage$ENTRY"
OWN_LOADER="lib/musl/ld-musl-$CPU.so.1"
if [ "$LIBC" = musl ]; then
  mkdir -p "$STAGED/lib/musl"
  cp "$LOADER" "$STAGED/$OWN_LOADER"
  patchelf --set-interpreter "$ENTRY/$OWN_LOADER" "$STAGED/bin/python$VERSION"
fi
cache_publish "$STAGED" "$ENTRY"
# Only now is the loader where the interpreter looks for it. The entry counts once .done is
# there; one that fails here is removed, so a later run builds it anew.
PY="$ENTRY/bin/python$VERSION"
unusable() { rm -rf --one-file-system "$ENTRY"; log "$@"; exit 1; }
if [ "$LIBC" = musl ]; then
  # (The loader run alone prints its version and exits with 1.)
  loader_says="$("$ENTRY/$OWN_LOADER" 2>&1 || true)"
  [[ "$loader_says" == *$'\nVersion 1.2.5\n'* ]] || unusable "its loader is not musl 1.2.5's: $loader_says"
fi
if [ "$ENSUREPIP" = no ]; then
  "$PY" -m ensurepip >>"$WORK/python.log" 2>&1 || unusable "the built CPython does not start, or its ensurepip failed"
fi
# What the module's tests and their tools need of the interpreter.
missing="$(TRIPLET="$TRIPLET" "$PY" - <<'PY'
import importlib, os, sysconfig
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
if not soabi.endswith("-" + os.environ["TRIPLET"]):
    gone.append("SOABI " + soabi)
print(" ".join(gone))
PY
)" || unusable "the built CPython does not start"
[ -z "$missing" ] || unusable "the built CPython lacks what the tests need: $missing"
touch "$ENTRY/.done"
log "built in $((SECONDS - t0)) s into $ENTRY"
echo "$ENTRY"
