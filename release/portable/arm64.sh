# shellcheck shell=bash
# Sourced by release/portable.sh: the aarch64 parts, in arm64 roots under qemu-user
# (release/emulation.sh): arm64-smoke, arm64 and arm64-others.

# A fresh virtual environment in the part's root with the wheel installed from /opt/dist alone.
venv_with_wheel() {
  local python="$1" wheel="$2" venv="$3"
  echo "portable: $(basename "$wheel") on $(in_part_root "$python" -c 'import platform, sys; print(sys.version.split()[0], platform.machine())')"
  in_part_root "$python" -m venv "$venv"
  in_part_root "$venv/bin/pip" install -q --disable-pip-version-check --no-index "/opt/dist/$(basename "$wheel")"
}

# The cp311 aarch64 wheel installs on an arm64 Debian 12, the smoke script passes, and the trust
# checks (release/trust-check.sh) show which certificates its HTTPS and WebSocket clients trust.
part_arm64_smoke() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-manylinux_*_aarch64.whl')"
  emulation_for arm64-smoke || return 0
  begin_part arm64-smoke bookworm-arm64
  put_dist "$wheel" "$SMOKE"
  venv_with_wheel python3 "$wheel" /opt/venv
  in_part_root sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: the trust checks"
  trust_checks "$PART_ROOT" /opt/venv/bin/python
  end_part arm64-smoke
}

# The cp311 aarch64 wheel with the whole suite on an arm64 Debian 12 (PostgreSQL 15 and
# TimescaleDB built there), and its derived figures against x86-64's.
part_arm64() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-manylinux_*_aarch64.whl')"
  emulation_for arm64 || return 0
  begin_part arm64 bookworm-arm64-suite
  carry_pip_settings
  put_sources >/dev/null
  put_dist "$wheel" "$FIGURES"
  suite_against_wheel in_part_root python3 "/opt/dist/$(basename "$wheel")" /work/vaskor_core /opt/venv-3.11
  x86_64_figures >"$WORK/figures-x86_64.txt"
  in_part_root sh -c 'cd /tmp && /opt/venv-3.11/bin/python /opt/dist/derived-figures.py' >"$WORK/figures-aarch64.txt"
  if ! diff -u "$WORK/figures-x86_64.txt" "$WORK/figures-aarch64.txt" >"$WORK/figures.diff"; then
    head -n 40 "$WORK/figures.diff" >&2
    echo "portable: derived figures differ between x86-64 and aarch64 ($WORK/figures.diff)" >&2
    exit 1
  fi
  echo "portable: $(wc -l <"$WORK/figures-x86_64.txt") derived figures equal bit for bit on x86-64 and aarch64"
  end_part arm64
}

# What a wheel's module needs of the system: only glibc's libraries, and symbol versions no
# newer than glibc 2.28. For a wheel no interpreter of its version can be had for.
check_wheel_module() {
  local wheel="$1" dir needed newest
  dir="$(mktemp -d)"
  python3 -m zipfile -e "$wheel" "$dir"
  local module
  module="$(ls "$dir"/vaskor_core.*.so)"
  needed="$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
  newest="$(readelf -V "$module" | grep -o 'GLIBC_2\.[0-9]*' | sort -t. -k2 -n -u | tail -n 1)"
  rm -rf "$dir"
  echo "portable: $(basename "$wheel"): needs $needed; newest symbol version $newest"
  for lib in $needed; do
    case "$lib" in libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | librt.so.1 | ld-linux-*.so.*) ;;
      *) echo "portable: $(basename "$wheel") needs $lib, which is not glibc's" >&2; exit 1 ;;
    esac
  done
  [ "${newest#GLIBC_2.}" -le 28 ] || { echo "portable: $(basename "$wheel") needs $newest" >&2; exit 1; }
  case "$(basename "$wheel")" in *-manylinux_2_2[0-8]_*) ;; *) echo "portable: $(basename "$wheel"): tag above manylinux_2_28" >&2; exit 1 ;; esac
}

# One aarch64 wheel in a copy of ROOT of its own: installed with --no-index, the smoke script,
# and the tests that need no database. Runs in a subshell beside the other versions: on exit it
# cleans up its own root and mounts, never the emulation, which the run's main shell removes.
# pip compiles nothing as it installs (emulated, that took longer than the install itself);
# the manual's site is left to the x86-64 runs: it is built from the stub alone, which is the
# x86-64 build's in every wheel, and emulated its build outlasts the test's five minutes.
arm64_version_exit() {
  local status=$?
  if [ -n "$PART_ROOT" ]; then root_stop_processes "$PART_ROOT"; fi
  root_unmount_all
  if [ "$status" -ne 0 ] && [ -n "$PART_ROOT" ]; then
    echo "portable: failed; the root is kept in $PART_ROOT (removed by the next run)" >&2
  fi
}
arm64_version() {
  local v="$1" root="$2" python="$3" wheel
  trap 'exit 130' INT TERM
  trap arm64_version_exit EXIT
  wheel="$(dist_file "vaskor_core-*-cp${v/./}-cp${v/./}-manylinux_*_aarch64.whl")"
  begin_part "arm64-$v" "$root"
  carry_pip_settings
  put_sources >/dev/null
  put_dist "$wheel" "$SMOKE"
  venv_with_wheel "$python" "$wheel" "/opt/venv-$v"
  in_part_root "/opt/venv-$v/bin/pip" install -q --disable-pip-version-check --no-compile \
    -r /work/vaskor_core/requirements-test.txt
  in_part_root sh -c 'cd /tmp && "$1" /opt/dist/portable-smoke.py' sh "/opt/venv-$v/bin/python"
  in_part_root sh -c 'cd /work/vaskor_core && PYTHONPATH=release "$1" -m pytest -q -p no:cacheprovider -p module_only \
      --durations=10 --ignore=tests/python/test_manual_site.py tests/python' \
    sh "/opt/venv-$v/bin/python" | grep -v '^SKIPPED .*release build talks only' ||
    { echo "portable: the module's tests failed on aarch64 $v" >&2; exit 1; }
  end_part "arm64-$v"
}

# The other aarch64 wheels: cp313 on an arm64 Debian 13, cp314 and cp315 on an arm64 sid, each
# installed with the smoke script and the tests that need no database; cp312, for which no
# Debian has an interpreter, by its tag and its module's needs. Emulated, a version takes about
# half an hour, mostly on one core, so the three run at once, each in a root of its own, with
# its output in WORK/arm64-3.X.log, shown when it ends.
part_arm64_others() {
  local v i root python wheel failed=() t0=$SECONDS
  local versions=(3.13 3.14 3.15)
  emulation_for arm64-others || return 0
  make_root trixie-arm64
  make_root sid-arm64
  for v in "${versions[@]}"; do
    root=sid-arm64; python="python$v"
    [ "$v" = 3.13 ] && { root=trixie-arm64; python=python3; }
    (arm64_version "$v" "$root" "$python") >"$WORK/arm64-$v.log" 2>&1 &
    ARM64_PIDS+=($!)
  done
  for i in "${!versions[@]}"; do
    v="${versions[i]}"
    wait "${ARM64_PIDS[i]}" || failed+=("$v")
    sed "s/^/[aarch64 $v] /" "$WORK/arm64-$v.log"
  done
  ARM64_PIDS=()
  wheel="$(dist_file 'vaskor_core-*-cp312-cp312-manylinux_*_aarch64.whl')"
  check_wheel_module "$wheel"
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "portable: arm64-others failed on aarch64 ${failed[*]} (logs in $WORK/arm64-3.X.log)" >&2
    exit 1
  fi
  echo "portable: part arm64-others passed in $((SECONDS - t0)) s"
}
