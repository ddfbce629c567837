# shellcheck shell=bash
# Sourced by release/portable.sh: the musllinux parts, on musl CPythons built here from pinned
# sources (release/musl-python.sh: for x86-64 built with Debian 12's musl 1.2.3, for aarch64
# cross-built with zig's musl 1.2.5, each run by musl 1.2.5's loader; the PostgreSQL the store
# tests start is the host's, as in part wheels).
#
#   musl     the x86-64 cp311 and cp313 musllinux wheels, each on a musl CPython of its version:
#            installed with `pip install --no-index` into a fresh virtual environment, the smoke
#            script and the whole Python suite; release/derived-figures.py compared bit for bit
#            with the manylinux wheel of the same version on this machine's CPython; and the
#            trust checks (release/trust-check.sh) with the cp311 wheel in an Alpine layout: a
#            root with musl's loader, busybox and the musl CPython, nothing of glibc's.
#   musl-ci  what CI checks: the x86-64 cp311 musllinux wheel on the musl CPython 3.11, the smoke
#            script and the tests that need only the module (release/module_only.py).
# Those two also run the smoke script with the wheel under this machine's musl 1.2.3 (Debian's
# loader run as a command), so the module is seen to load on a musl older than the CPython's own.
#   musl-arm64  the aarch64 cp311 musllinux wheel on an aarch64 musl CPython 3.11 under qemu-user
#            (release/emulation.sh): the smoke script, the module-only tests and the derived
#            figures against the x86-64 manylinux wheel's.

# The interpreter of the musl CPython X.Y for CPU (x86_64 unless named), built (or taken from the
# cache) first, with the OpenSSL of that CPU's musl dependency build.
musl_cpython() {
  local v="$1" cpu="${2:-x86_64}" zig deps prefix
  zig="$("${VENV:-$ROOT_DIR/.venv}/bin/python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')" ||
    { echo "portable: no zig in the virtual environment; run make wheels first" >&2; exit 1; }
  deps="$("$ROOT_DIR/release/build-deps.sh" "$cpu-musl" "$zig" "$JOBS" | tail -n 1)"
  prefix="$(ZIG="$zig" "$ROOT_DIR/release/musl-python.sh" --arch "$cpu" "$v" "$deps" "$JOBS" | tail -n 1)"
  printf '%s\n' "$prefix/bin/python$v"
}

# The musllinux wheel of X.Y for CPU (x86_64 unless named).
musl_wheel() {
  dist_file "vaskor_core-*-cp${1/./}-cp${1/./}-musllinux_1_2_${2:-x86_64}.whl"
}

# The derived figures of the module that PYTHON imports, a musl CPython X.Y's for CPU (x86_64
# unless named), against those of the x86-64 manylinux wheel of the same version on this
# machine's CPython: the same bits, or the part fails.
musl_figures() {
  local v="$1" python="$2" cpu="${3:-x86_64}" ours
  ours="$WORK/figures-musl-$cpu-$v.txt"
  x86_64_figures "$v" >"$WORK/figures-glibc-$v.txt"
  host_run sh -c 'cd /tmp && "$1" "$2"' sh "$python" "$FIGURES" >"$ours"
  if ! cmp -s "$WORK/figures-glibc-$v.txt" "$ours"; then
    diff "$WORK/figures-glibc-$v.txt" "$ours" | head -n 20 >&2
    echo "portable: the $cpu musl cp${v/./} wheel's derived figures differ from the x86-64 manylinux wheel's" >&2
    return 1
  fi
  echo "portable: derived figures of the $cpu musl cp${v/./} wheel: $(wc -l <"$ours") lines, the same bits as the x86-64 manylinux wheel's"
}

# A root laid out as Alpine's: the musl CPython's loader as /lib/ld-musl-x86_64.so.1 (and the
# name the module asks for), Debian's static busybox for the shell tools, the musl CPython X.Y
# under /usr/local, its interpreter asking for that loader, and an empty /etc/ssl/certs; no file
# of glibc's. Made in PART_ROOT.
musl_alpine_root() {
  local v="$1" python="$2" prefix deb
  prefix="$(dirname "$(dirname "$python")")"
  PART_ROOT="$WORK/part-musl-alpine"
  root_remove "$PART_ROOT"
  mkdir -p "$PART_ROOT"/{bin,sbin,lib,etc/ssl/certs,tmp,proc,sys,dev,opt,root,usr/bin,usr/sbin,usr/local}
  chmod 1777 "$PART_ROOT/tmp"
  cp "$prefix/lib/musl/ld-musl-x86_64.so.1" "$PART_ROOT/lib/ld-musl-x86_64.so.1"
  ln -s ld-musl-x86_64.so.1 "$PART_ROOT/lib/libc.musl-x86_64.so.1"
  # Debian's busybox-static, unpacked here, not installed on the host.
  mkdir -p "$WORK/busybox"
  (cd "$WORK/busybox" && rm -f busybox-static_*.deb && apt-get download -q -o APT::Sandbox::User=root busybox-static >/dev/null) ||
    { echo "portable: could not fetch busybox-static" >&2; return 1; }
  deb="$(ls "$WORK/busybox"/busybox-static_*.deb)"
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./bin/busybox >"$PART_ROOT/bin/busybox"
  chmod 755 "$PART_ROOT/bin/busybox"
  chroot "$PART_ROOT" /bin/busybox --install -s
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$PART_ROOT/etc/passwd"
  printf 'root:x:0:\n' >"$PART_ROOT/etc/group"
  cp -a "$prefix/." "$PART_ROOT/usr/local/"
  rm -rf "$PART_ROOT/usr/local/lib/musl"
  patchelf --set-interpreter /lib/ld-musl-x86_64.so.1 "$PART_ROOT/usr/local/bin/python$v"
  root_mount_system "$PART_ROOT"
  if in_part_root sh -c 'ls /lib/*gnu* /lib64 /usr/lib/x86_64-linux-gnu' >/dev/null 2>&1; then
    echo "portable: the Alpine layout holds glibc files" >&2
    return 1
  fi
}

# The musllinux wheels on their musl CPythons: the whole suite, the figures, the trust checks.
part_musl() {
  local v python wheel
  PART_STARTED=$SECONDS
  for v in 3.11 3.13; do
    python="$(musl_cpython "$v")"
    wheel="$(musl_wheel "$v")"
    suite_against_wheel host_run "$python" "$wheel" "$ROOT_DIR" "$WORK/venv-musl-$v"
    musl_smoke_old "$WORK/venv-musl-$v"
    musl_figures "$v" "$WORK/venv-musl-$v/bin/python"
  done
  python="$(musl_cpython 3.11)"
  wheel="$(musl_wheel 3.11)"
  musl_alpine_root 3.11 "$python"
  put_dist "$wheel"
  echo "portable: $(basename "$wheel") in an Alpine layout (musl $(musl_version "$python"))"
  in_part_root /usr/local/bin/python3.11 -m venv /opt/venv
  in_part_root /opt/venv/bin/pip install -q --disable-pip-version-check --no-index "/opt/dist/$(basename "$wheel")"
  echo "portable: the trust checks"
  trust_checks "$PART_ROOT" /opt/venv/bin/python
  end_part musl
}

# A musl wheel in a fresh virtual environment VENV of the musl CPython PYTHON, with the test
# tools (further arguments go to their pip install), and the smoke script.
musl_venv_smoke() {
  local python="$1" wheel="$2" venv="$3"
  shift 3
  echo "portable: $(basename "$wheel") on musl $(musl_version "$python"), CPython $(host_run "$python" -c 'import platform; print(platform.python_version(), platform.machine())')"
  host_run rm -rf "$venv"
  host_run "$python" -m venv "$venv"
  host_run "$venv/bin/pip" install -q --disable-pip-version-check --no-index "$wheel"
  host_run "$venv/bin/pip" install -q --disable-pip-version-check "$@" -r "$ROOT_DIR/requirements-test.txt"
  host_run sh -c 'cd /tmp && "$1" "$2"' sh "$venv/bin/python" "$SMOKE"
}

# The tests that need only the module (release/module_only.py), with VENV's interpreter; more
# pytest arguments may follow.
musl_module_only() {
  local venv="$1"
  shift
  host_run sh -c 'cd "$1" && py="$2" && shift 2 && PYTHONPATH="$PWD/release" NO_PROXY=127.0.0.1,localhost \
    no_proxy=127.0.0.1,localhost "$py" -m pytest -q -p no:cacheprovider -p module_only -r s "$@" tests/python' \
    sh "$ROOT_DIR" "$venv/bin/python" "$@" |
    grep -v '^SKIPPED .*\(release build talks only\|module-only run\)' ||
    { echo "portable: the module-only tests failed on musl" >&2; return 1; }
}

# CI's check: the cp311 musllinux wheel, the smoke script and the module-only tests.
part_musl_ci() {
  local python wheel venv="$WORK/venv-musl-ci" t0=$SECONDS
  python="$(musl_cpython 3.11)"
  wheel="$(musl_wheel 3.11)"
  musl_venv_smoke "$python" "$wheel" "$venv"
  musl_smoke_old "$venv"
  musl_module_only "$venv"
  echo "portable: part musl-ci passed in $((SECONDS - t0)) s"
}

# The aarch64 cp311 musllinux wheel on the aarch64 musl CPython 3.11, emulated: the smoke
# script, the module-only tests and the derived figures. pip compiles nothing as it installs
# (emulated, that takes longer than the install), and the manual's site is left to the x86-64
# runs, as in part arm64-others (built from the x86-64 stub every wheel carries; emulated, it
# outlasts the test's time limit).
part_musl_arm64() {
  local python wheel venv="$WORK/venv-musl-arm64" t0=$SECONDS
  wheel="$(musl_wheel 3.11 aarch64)"
  emulation_for musl-arm64 || return 0
  python="$(musl_cpython 3.11 aarch64)"
  musl_venv_smoke "$python" "$wheel" "$venv" --no-compile
  musl_module_only "$venv" --durations=10 --ignore=tests/python/test_manual_site.py
  musl_figures 3.11 "$venv/bin/python" aarch64
  echo "portable: part musl-arm64 passed in $((SECONDS - t0)) s"
}

# The version of the musl that runs the musl CPython whose interpreter PYTHON names, as its
# loader says.
musl_version() {
  local loader
  loader="$(ls "$(dirname "$(dirname "$1")")"/lib/musl/ld-musl-*.so.1)"
  { "$loader" 2>&1 || true; } | sed -n 's/^Version \(.*\)$/\1/p'
}

# The smoke script with the module imported under this machine's musl 1.2.3 (Debian's loader
# run as a command, for the interpreter of VENV): the wheels ask nothing of a newer musl.
musl_smoke_old() {
  local venv="$1" version
  version="$({ /lib/ld-musl-x86_64.so.1 2>&1 || true; } | sed -n 's/^Version \(.*\)$/\1/p')"
  host_run sh -c 'cd /tmp && /lib/ld-musl-x86_64.so.1 "$1" "$2"' sh "$venv/bin/python" "$SMOKE" >/dev/null ||
    { echo "portable: the smoke script failed under musl $version" >&2; return 1; }
  echo "portable: the smoke script passed under musl $version too"
}
