# Sourced by release/build-deps.sh and release/bullseye-root.sh: Debian source packages, as a
# lock file pins them (release/sources.lock and release/checks.lock: package, version, archive,
# pool path, sha256 a line). The caller sets LOCK, WORK (where archives are unpacked) and a log
# function, and may set DOWNLOADS (where archives are kept; VASKOR_CACHE/sources by default).
#
# An archive is fetched from the archive that the host's apt uses (`debian`) or its security
# archive (`security`), and checked against its sha256 before every use: a difference or a
# failed download stops the caller, naming the file.
#
# Debian's patches are applied where they change code. Patches to the build system (configure
# scripts, makefiles, OpenSSL's Configurations) are left out: they serve Debian's own packaging
# (shared libraries, multiarch paths, GnuTLS and NSS flavours, its autotools run).

# shellcheck source=release/debian-root.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-root.sh"
# shellcheck source=release/cache.sh
. "$(dirname "${BASH_SOURCE[0]}")/cache.sh"
DOWNLOADS="${DOWNLOADS:-$VASKOR_CACHE/sources}"
ARCHIVE="$(host_archive)"
SECURITY="$(host_security_archive)"

# The archives of PACKAGE, fetched and checked, one path a line (the orig tarball first).
fetch_package() {
  local package="$1" name version archive path sha file base got
  mkdir -p "$DOWNLOADS"
  while read -r name version archive path sha; do
    [ "$name" = "$package" ] || continue
    file="$(basename "$path")"
    if [ ! -f "$DOWNLOADS/$file" ]; then
      case "$archive" in
        debian) base="${ARCHIVE:?the apt of this machine names no Debian archive}" ;;
        security) base="${SECURITY:?the apt of this machine names no Debian security archive}" ;;
        *) log "sources.lock: unknown archive $archive for $file"; exit 1 ;;
      esac
      if ! curl -fsS --retry 3 --connect-timeout 20 --max-time 600 -o "$DOWNLOADS/$file.part.$$" \
           "${base%/}/$(printf '%s' "$path" | sed 's/~/%7e/g; s/+/%2b/g')"; then
        rm -f "$DOWNLOADS/$file.part.$$"
        log "could not fetch $file ($package $version) from ${base%/}/$path"
        exit 1
      fi
      mv "$DOWNLOADS/$file.part.$$" "$DOWNLOADS/$file"
    fi
    got="$(sha256sum "$DOWNLOADS/$file" | cut -d' ' -f1)"
    if [ "$got" != "$sha" ]; then
      log "$file does not match release/$(basename "$LOCK"): expected sha256 $sha, got $got"
      rm -f "$DOWNLOADS/$file"
      exit 1
    fi
    echo "$DOWNLOADS/$file"
  done < <(grep -v '^#' "$LOCK" | grep -v '^[[:space:]]*$')
}

# unpack_package PACKAGE [MEMBERS [UNDER]]: unpacks PACKAGE's orig tarball into WORK/PACKAGE (only
# the members that the tar pattern MEMBERS matches, when given) and applies Debian's patches that
# change code; with UNDER, only those whose files all match that regular expression. A package
# the lock lists with its orig tarball alone is the upstream release as it stands: no Debian
# patches (used when the archive serves a version's orig tarball but not its packaging).
# Prints the source folder.
BUILD_FILES='(^|/)(configure(\.ac|\.in)?|Configure|config\.(sub|guess)|Makefile(\.am|\.in|\.shlib|\.global\.in)?|GNUmakefile\.in|[^/]*\.m4|ltmain\.sh|CMakeLists\.txt|[^/]*\.cmake|[^/]*\.pc\.in|[^/]*-config\.in|Configurations/.*|debian/.*)$'
unpack_package() {
  local package="$1" members="${2:-}" under="${3:-}" orig debian src patch touched files
  src="$WORK/$package"
  mkdir -p "$src" "$WORK/$package-debian"
  fetch_package "$package" >"$WORK/$package.files"
  mapfile -t files <"$WORK/$package.files"
  orig="${files[0]:-}"; debian="${files[1]:-}"
  if [[ "${#files[@]}" -gt 2 || "$orig" != *.orig.tar.* || ( -n "$debian" && "$debian" != *.debian.tar.* ) ]]; then
    log "$(basename "$LOCK") must list an orig tarball of $package, then at most its debian archive"
    exit 1
  fi
  tar -xf "$orig" -C "$src" --strip-components=1 ${members:+--wildcards "$members"}
  [ -n "$debian" ] || { echo "$src"; return 0; }
  tar -xf "$debian" -C "$WORK/$package-debian"
  local series="$WORK/$package-debian/debian/patches/series"
  [ -f "$series" ] || { echo "$src"; return 0; }
  while read -r patch _; do
    case "$patch" in '' | '#'*) continue ;; esac
    touched="$(sed -n 's#^+++ [^/]*/\([^[:space:]]*\).*#\1#p' "$WORK/$package-debian/debian/patches/$patch")"
    if printf '%s\n' "$touched" | grep -Eq "$BUILD_FILES"; then patch_noted "$package" "$patch" build-system; continue; fi
    # Patches the caller leaves out by name (SKIP_PATCHES, a regular expression).
    if [ -n "${SKIP_PATCHES:-}" ] && printf '%s\n' "$patch" | grep -Eq "$SKIP_PATCHES"; then
      patch_noted "$package" "$patch" by-name; continue
    fi
    # With part of an archive unpacked, only the patches that stay inside that part.
    if [ -n "$under" ] && printf '%s\n' "$touched" | grep -Evq "$under"; then
      patch_noted "$package" "$patch" outside-unpacked-part; continue
    fi
    patch -d "$src" -p1 -s --no-backup-if-mismatch <"$WORK/$package-debian/debian/patches/$patch" >&2 ||
      { log "Debian's patch $patch of $package does not apply"; exit 1; }
    patch_noted "$package" "$patch" applied
  done <"$series"
  echo "$src"
}

# patch_noted PACKAGE PATCH WHAT: a line "PACKAGE PATCH WHAT" in the file PATCH_LOG names, when
# the caller keeps one (the wheels' bill of materials says which of Debian's patches are in).
patch_noted() {
  [ -z "${PATCH_LOG:-}" ] || printf '%s %s %s\n' "$1" "$2" "$3" >>"$PATCH_LOG"
}

# The time of the newest file in PACKAGE's archives, in seconds since 1970: the build time that
# a library built from them records (SOURCE_DATE_EPOCH), so that a build of the same sources
# gives the same bytes whenever and wherever it runs.
source_epoch() {
  fetch_package "$1" | python3 -c '
import sys, tarfile
print(max(member.mtime for path in sys.stdin.read().split() for member in tarfile.open(path)))'
}
