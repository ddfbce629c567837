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
# script, the toolchain and zig's version: a later run with the same inputs, from any clone,
# builds nothing. It is built in a temporary folder beside that place and renamed into it once
# complete, so a build killed mid-way is never used; the archives are kept in VASKOR_CACHE/sources.
#
# Usage: release/build-deps.sh --prefix ARCH ZIG   prints the prefix it would use, building nothing.
#
# Debian's patches are applied where they change code (release/sources.sh). What each library
# leaves out against Debian's build is in the README's wheel section.
set -euo pipefail

PREFIX_ONLY=0
if [ "${1:-}" = --prefix ]; then PREFIX_ONLY=1; shift; fi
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

KEY="$( (cat "$LOCK" "$HERE/build-deps.sh" "$HERE/sources.sh" "$TOOLS/zig-cc"; "$ZIG" version) | sha256sum | cut -c1-16)"
ENTRY="$VASKOR_CACHE/deps/$KEY/$ARCH"
if [ "$PREFIX_ONLY" = 1 ] || [ -f "$ENTRY/.done" ]; then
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
mkdir -p "$WORK" "$PREFIX/include" "$PREFIX/lib"
log() { echo "build-deps[$ARCH]: $*" >&2; }

export PATH="$TOOLS:$PATH"
CC="$ARCH-cc"
CXX="$ARCH-c++"
AR="$ARCH-ar"
RANLIB="$ARCH-ranlib"
CFLAGS="-O2 -fPIC -fvisibility=hidden"
HOST="$CPU-linux-gnu"
[ "$ARCH" = "$CPU" ] || HOST="$CPU-linux-musl"
t0=$SECONDS

log "OpenSSL"
src="$(unpack_package openssl)"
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
# HTTP and HTTPS with what a user's network needs: IPv6, the proxy variables (HTTP, HTTPS and
# SOCKS proxies), TLS 1.2 and 1.3. No certificate paths of its own: the module sets the trust.
(cd "$src" && ./configure --host="$HOST" --prefix=/usr/local --disable-shared --enable-static --with-pic \
   CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="$CFLAGS" CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
   LIBS="-lpthread -ldl" --with-openssl="$PREFIX" --disable-openssl-auto-load-config \
   --enable-ipv6 --enable-proxy --enable-threaded-resolver --without-ca-bundle --without-ca-path --without-ca-fallback \
   --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
   --without-ngtcp2 --without-nghttp3 --without-libssh2 --without-librtmp --without-gssapi \
   --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 \
   --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-ftp --disable-file \
   --disable-manual >"$WORK/curl.log" 2>&1 &&
 make -C lib -j "$JOBS" >>"$WORK/curl.log" 2>&1 &&
 make -C lib install DESTDIR="$WORK/curl-stage" >>"$WORK/curl.log" 2>&1 &&
 make -C include install DESTDIR="$WORK/curl-stage" >>"$WORK/curl.log" 2>&1) ||
  { tail -n 30 "$WORK/curl.log" >&2; log "libcurl did not build"; exit 1; }
cp -a "$WORK/curl-stage/usr/local/include/curl" "$PREFIX/include/"
cp "$WORK/curl-stage/usr/local/lib/libcurl.a" "$PREFIX/lib/"

log "libpq"
src="$(unpack_package postgresql-15)"
# The client library alone, without GSSAPI, LDAP or zlib. Its socket folder (Debian's patch) and
# service file folder are Debian's.
(cd "$src" && ./configure --host="$HOST" --prefix=/usr/local --sysconfdir=/etc/postgresql-common \
   --with-ssl=openssl --without-readline --without-zlib --without-icu --without-gssapi --without-ldap \
   --without-llvm --without-perl --without-python --without-tcl --without-pam --without-selinux \
   --without-systemd --without-libxml --without-lz4 --without-zstd \
   CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="$CFLAGS" CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
   LIBS="-lpthread -ldl" >"$WORK/libpq.log" 2>&1 &&
 make -C src/backend generated-headers >>"$WORK/libpq.log" 2>&1 &&
 make -C src/common -j "$JOBS" libpgcommon_shlib.a >>"$WORK/libpq.log" 2>&1 &&
 make -C src/port -j "$JOBS" libpgport_shlib.a >>"$WORK/libpq.log" 2>&1 &&
 make -C src/interfaces/libpq -j "$JOBS" libpq.a >>"$WORK/libpq.log" 2>&1) ||
  { tail -n 30 "$WORK/libpq.log" >&2; log "libpq did not build"; exit 1; }
cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
   "$src/src/include/postgres_ext.h" "$src/src/include/pg_config_ext.h" "$PREFIX/include/"
cp "$src/src/interfaces/libpq/libpq.a" "$src/src/common/libpgcommon_shlib.a" "$src/src/port/libpgport_shlib.a" \
   "$PREFIX/lib/"

log "simdjson"
src="$(unpack_package simdjson)"
(cd "$src/singleheader" && "$CXX" -std=c++17 -O3 -fPIC -fvisibility=hidden -c simdjson.cpp -o simdjson.o \
   >"$WORK/simdjson.log" 2>&1 && "$AR" rcs "$PREFIX/lib/libsimdjson.a" simdjson.o) ||
  { tail -n 30 "$WORK/simdjson.log" >&2; log "simdjson did not build"; exit 1; }
cp "$src/singleheader/simdjson.h" "$PREFIX/include/"

if [ "$ARCH" != "$CPU" ]; then
  log "mimalloc"
  # The musl modules allocate through it (src/pybridge/module_allocator.cpp). One translation
  # unit, without the malloc overrides: the process's malloc stays the C library's. Compiled as
  # C++, so that operator new throws std::bad_alloc when memory runs out (as C it aborts).
  src="$(unpack_package mimalloc)"
  (cd "$src" && "$CXX" -x c++ $CFLAGS -DNDEBUG -Iinclude -c src/static.c -o mimalloc.o >"$WORK/mimalloc.log" 2>&1 &&
   "$AR" rcs "$PREFIX/lib/libmimalloc.a" mimalloc.o) ||
    { tail -n 30 "$WORK/mimalloc.log" >&2; log "mimalloc did not build"; exit 1; }
  cp "$src/include/mimalloc.h" "$src/include/mimalloc-new-delete.h" "$PREFIX/include/"
fi

log "Boost headers"
# The archive keeps each library's headers in libs/NAME/include/boost; they make one tree.
src="$(unpack_package boost1.81 '*/include/boost/*' '^libs/([^/]+/)?[^/]+/include/boost/')"
for headers in "$src"/libs/*/include/boost "$src"/libs/numeric/*/include/boost; do
  cp -a "$headers" "$PREFIX/include/"
done

touch "$PREFIX/.done"
cache_publish "$PREFIX" "$ENTRY"
log "built in $((SECONDS - t0)) s into $ENTRY"
echo "$ENTRY"
