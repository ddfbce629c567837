#!/usr/bin/env bash
# Builds what the wheels bundle, for one architecture, as static PIC archives with the release
# toolchain (zig's clang and libc++ against glibc 2.28, release/toolchain/): OpenSSL, libcurl,
# libpq, simdjson, Boost's headers and, for musl, mimalloc, from the Debian source packages that
# release/sources.lock pins. Prints the prefix that holds include/ and lib/.
#
# Usage: release/build-deps.sh ARCH ZIG JOBS      (ARCH: x86_64 or aarch64; x86_64-musl or
#                                                  aarch64-musl for the musllinux wheels)
#
# Every archive is checked against its sha256 before use; a difference or a failed download
# stops the build, naming the file. The result is kept in the cache outside the clone
# (release/cache.sh), in VASKOR_CACHE/deps/KEY/ARCH, where KEY is made from the lock file, this
# script, the sources' and the bill of materials' scripts, the toolchain and zig's version: a later run with the same inputs, from any clone,
# builds nothing. It is built in a temporary folder beside that place and renamed into it once
# complete, so a build killed mid-way is never used; the archives are kept in VASKOR_CACHE/sources.
#
# Usage: release/build-deps.sh --prefix ARCH ZIG   prints the prefix it would use, building nothing.
#        release/build-deps.sh --configure-only ARCH ZIG JOBS OUT
#                                       runs only libcurl's and libpq's configure, in OUT/curl
#                                       and OUT/libpq, against the OpenSSL of ARCH's complete
#                                       build (made first when missing): what they decide can be
#                                       compared between runs (release/cross-configure-check.sh).
#
# Debian's patches are applied where they change code (release/sources.sh). What each library
# leaves out against Debian's build is in the README's wheel section. The prefix also holds the
# bill of materials of what it built (share/sbom.cdx.json.in, release/sbom.py).
set -euo pipefail

MODE=build
case "${1:-}" in --prefix | --configure-only) MODE="${1#--}"; shift ;; esac
ARCH="$1"
export ZIG="$2"
JOBS="${3:-1}"
case "$ARCH" in x86_64 | aarch64 | x86_64-musl | aarch64-musl) ;;
  *) echo "build-deps: ARCH is x86_64, aarch64, x86_64-musl or aarch64-musl, not $ARCH" >&2; exit 2 ;; esac
# The processor, and the C library the wrappers <ARCH>-cc ... build against.
CPU="${ARCH%-musl}"

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
ROOT="$(dirname "$HERE")"
LOCK="$HERE/sources.lock"
TOOLS="$HERE/toolchain"
# shellcheck source=release/cache.sh
. "$HERE/cache.sh"
# shellcheck source=release/sources.sh
. "$HERE/sources.sh"
log() { echo "build-deps[$ARCH]: $*" >&2; }

export PATH="$TOOLS:$PATH"
CC="$ARCH-cc"
CXX="$ARCH-c++"
AR="$ARCH-ar"
RANLIB="$ARCH-ranlib"
# No debug information: zig's driver adds it unless told otherwise, the modules are stripped as
# they are linked, and writing it costs the build time.
CFLAGS="-O2 -fPIC -fvisibility=hidden -g0"
HOST="$CPU-linux-gnu"
[ "$ARCH" = "$CPU" ] || HOST="$CPU-linux-musl"
# autoconf is told the build system too. Told only --host, it tries to run a program it built
# and takes the answer for whether it cross-compiles, and an aarch64 program runs here exactly
# while some other run on the machine has qemu-user registered with binfmt_misc: its answers
# (and a configure that starts with the entry and loses it mid-way fails) would depend on what
# else runs here. Where the target is this machine's processor its programs always run, and
# configure runs them (build and host named alike); otherwise it cross-compiles, always.
BUILD="$(uname -m)-linux-gnu"
[ "$CPU" != "$(uname -m)" ] || BUILD="$HOST"

# The two autoconf configures, of the sources in $1 against the OpenSSL in the prefix $2.
# libcurl: HTTP and HTTPS with what a user's network needs: IPv6, the proxy variables (HTTP,
# HTTPS and SOCKS proxies), TLS 1.2 and 1.3. No certificate paths of its own: the module sets
# the trust.
configure_curl() {
  (cd "$1" && ./configure --build="$BUILD" --host="$HOST" --prefix=/usr/local --disable-shared --enable-static --with-pic \
   CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="$CFLAGS" CPPFLAGS="-I$2/include" LDFLAGS="-L$2/lib" \
   LIBS="-lpthread -ldl" --with-openssl="$2" --disable-openssl-auto-load-config \
   --enable-ipv6 --enable-proxy --enable-threaded-resolver --without-ca-bundle --without-ca-path --without-ca-fallback \
   --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
   --without-ngtcp2 --without-nghttp3 --without-libssh2 --without-librtmp --without-gssapi \
   --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 \
   --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-ftp --disable-file \
   --disable-manual)
}
# libpq: the client library alone, without GSSAPI, LDAP or zlib. Its socket folder (Debian's
# patch) and service file folder are Debian's. On x86-64 configure links a program with
# -msse4.2 to learn whether the compiler has the SSE 4.2 CRC instructions: for that processor
# zig would build the target's runtimes a second time. It is given that link's answer (yes;
# the client library never uses the instructions, and a processor without them is detected
# when they would run).
configure_libpq() {
  local known=()
  [ "$CPU" != x86_64 ] || known=(pgac_cv_sse42_crc32_intrinsics__msse4_2=yes)
  (cd "$1" && env "${known[@]}" ./configure --build="$BUILD" --host="$HOST" --prefix=/usr/local --sysconfdir=/etc/postgresql-common \
   --with-ssl=openssl --without-readline --without-zlib --without-icu --without-gssapi --without-ldap \
   --without-llvm --without-perl --without-python --without-tcl --without-pam --without-selinux \
   --without-systemd --without-libxml --without-lz4 --without-zstd \
   CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="$CFLAGS" CPPFLAGS="-I$2/include" LDFLAGS="-L$2/lib" \
   LIBS="-lpthread -ldl")
}

KEY="$( (cat "$LOCK" "$HERE/build-deps.sh" "$HERE/sources.sh" "$HERE/sbom.py" "$TOOLS/zig-cc"; "$ZIG" version) | sha256sum | cut -c1-16)"
ENTRY="$VASKOR_CACHE/deps/$KEY/$ARCH"
if [ "$MODE" = prefix ]; then
  echo "$ENTRY"
  exit 0
fi
if [ "$MODE" = configure-only ]; then
  OUT="${4:?build-deps: --configure-only ARCH ZIG JOBS OUT}"
  built="$("$HERE/build-deps.sh" "$ARCH" "$ZIG" "$JOBS" | tail -n 1)"
  WORK="$OUT"
  mkdir -p "$WORK"
  log "libcurl's and libpq's configure, alone, in $OUT"
  configure_curl "$(unpack_package curl)" "$built" >"$WORK/curl.log" 2>&1 ||
    { tail -n 30 "$WORK/curl.log" >&2; log "libcurl's configure failed"; exit 1; }
  configure_libpq "$(unpack_package postgresql-15)" "$built" >"$WORK/libpq.log" 2>&1 ||
    { tail -n 30 "$WORK/libpq.log" >&2; log "libpq's configure failed"; exit 1; }
  exit 0
fi
if [ -f "$ENTRY/.done" ]; then
  echo "$ENTRY"
  exit 0
fi
cache_lock "$ARCH"
# Another run may have built it while this one waited.
if [ -f "$ENTRY/.done" ]; then
  echo "$ENTRY"
  exit 0
fi
# Only a complete build is ever renamed into place; anything else there is not one of ours.
[ -e "$ENTRY" ] && rm -rf --one-file-system "$ENTRY"

TEMP="$(cache_temp "$ENTRY")"
trap 'rm -rf --one-file-system "$TEMP"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
PREFIX="$TEMP/prefix"
WORK="$TEMP/work"
mkdir -p "$WORK" "$PREFIX/include" "$PREFIX/lib" "$PREFIX/share"
# Which of Debian's patches each package took (release/sources.sh), for the bill of materials.
PATCH_LOG="$WORK/patches.txt"
: >"$PATCH_LOG"
BUILT=()
t0=$SECONDS

log "OpenSSL"
src="$(unpack_package openssl)"
BUILT+=(openssl)
# Its version text says when it was built ("built on: ..."): the date of its sources.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH="$(source_epoch openssl)"
openssl_target=linux-x86_64
[ "$CPU" = aarch64 ] && openssl_target=linux-aarch64
# No engines, no loadable modules and no automatic reading of openssl.cnf: the module depends on
# nothing of the host's OpenSSL files, and the paths compiled in (/usr/local) are never opened.
(cd "$src" && ./Configure "$openssl_target" no-shared no-engine no-module no-dso no-autoload-config no-tests \
   no-ui-console --prefix=/usr/local --openssldir=/etc/ssl --libdir=lib \
   CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="$CFLAGS" >"$WORK/openssl.log" 2>&1 &&
 make -j "$JOBS" build_libs >>"$WORK/openssl.log" 2>&1 &&
 make install_dev DESTDIR="$WORK/openssl-stage" >>"$WORK/openssl.log" 2>&1) ||
  { tail -n 30 "$WORK/openssl.log" >&2; log "OpenSSL did not build"; exit 1; }
cp -a "$WORK/openssl-stage/usr/local/include/openssl" "$PREFIX/include/"
cp "$WORK/openssl-stage/usr/local/lib/libssl.a" "$WORK/openssl-stage/usr/local/lib/libcrypto.a" "$PREFIX/lib/"

log "libcurl"
src="$(unpack_package curl)"
BUILT+=(curl)
(configure_curl "$src" "$PREFIX" >"$WORK/curl.log" 2>&1 &&
 make -C "$src/lib" -j "$JOBS" >>"$WORK/curl.log" 2>&1 &&
 make -C "$src/lib" install DESTDIR="$WORK/curl-stage" >>"$WORK/curl.log" 2>&1 &&
 make -C "$src/include" install DESTDIR="$WORK/curl-stage" >>"$WORK/curl.log" 2>&1) ||
  { tail -n 30 "$WORK/curl.log" >&2; log "libcurl did not build"; exit 1; }
cp -a "$WORK/curl-stage/usr/local/include/curl" "$PREFIX/include/"
cp "$WORK/curl-stage/usr/local/lib/libcurl.a" "$PREFIX/lib/"

log "libpq"
src="$(unpack_package postgresql-15)"
BUILT+=(postgresql-15)
(configure_libpq "$src" "$PREFIX" >"$WORK/libpq.log" 2>&1 &&
 make -C "$src/src/backend" generated-headers >>"$WORK/libpq.log" 2>&1 &&
 make -C "$src/src/common" -j "$JOBS" libpgcommon_shlib.a >>"$WORK/libpq.log" 2>&1 &&
 make -C "$src/src/port" -j "$JOBS" libpgport_shlib.a >>"$WORK/libpq.log" 2>&1 &&
 make -C "$src/src/interfaces/libpq" -j "$JOBS" libpq.a >>"$WORK/libpq.log" 2>&1) ||
  { tail -n 30 "$WORK/libpq.log" >&2; log "libpq did not build"; exit 1; }
cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
   "$src/src/include/postgres_ext.h" "$src/src/include/pg_config_ext.h" "$PREFIX/include/"
cp "$src/src/interfaces/libpq/libpq.a" "$src/src/common/libpgcommon_shlib.a" "$src/src/port/libpgport_shlib.a" \
   "$PREFIX/lib/"

log "simdjson"
src="$(unpack_package simdjson)"
BUILT+=(simdjson)
(cd "$src/singleheader" && "$CXX" -std=c++17 -O3 -fPIC -fvisibility=hidden -g0 -c simdjson.cpp -o simdjson.o \
   >"$WORK/simdjson.log" 2>&1 && "$AR" rcs "$PREFIX/lib/libsimdjson.a" simdjson.o) ||
  { tail -n 30 "$WORK/simdjson.log" >&2; log "simdjson did not build"; exit 1; }
cp "$src/singleheader/simdjson.h" "$PREFIX/include/"

if [ "$ARCH" != "$CPU" ]; then
  log "mimalloc"
  # The musl modules allocate through it (src/pybridge/module_allocator.cpp). One translation
  # unit, without the malloc overrides: the process's malloc stays the C library's. Compiled as
  # C++, so that operator new throws std::bad_alloc when memory runs out (as C it aborts).
  src="$(unpack_package mimalloc)"
  BUILT+=(mimalloc)
  (cd "$src" && "$CXX" -x c++ $CFLAGS -DNDEBUG -Iinclude -c src/static.c -o mimalloc.o >"$WORK/mimalloc.log" 2>&1 &&
   "$AR" rcs "$PREFIX/lib/libmimalloc.a" mimalloc.o) ||
    { tail -n 30 "$WORK/mimalloc.log" >&2; log "mimalloc did not build"; exit 1; }
  cp "$src/include/mimalloc.h" "$src/include/mimalloc-new-delete.h" "$PREFIX/include/"
fi

log "Boost headers"
# The archive keeps each library's headers in libs/NAME/include/boost; they make one tree.
src="$(unpack_package boost1.81 '*/include/boost/*' '^libs/([^/]+/)?[^/]+/include/boost/')"
BUILT+=(boost1.81)
for headers in "$src"/libs/*/include/boost "$src"/libs/numeric/*/include/boost; do
  cp -a "$headers" "$PREFIX/include/"
done

# The bill of materials of what the module links in (release/sbom.py); the wheel's build puts
# it in the wheel, with the module's version.
python3 "$HERE/sbom.py" template "$LOCK" "$PATCH_LOG" "$ZIG" "${BUILT[@]}" >"$PREFIX/share/sbom.cdx.json.in"

touch "$PREFIX/.done"
cache_publish "$PREFIX" "$ENTRY"
log "built in $((SECONDS - t0)) s into $ENTRY"
echo "$ENTRY"
