# shellcheck shell=bash
# Sourced by release/portable.sh: the x86-64 parts.
#
#   wheels    every wheel in dist/ on its own CPython, installed with `pip install --no-index`
#             into a fresh virtual environment, then the smoke script and the whole Python test
#             suite against it (the store tests on a PostgreSQL with TimescaleDB). A version this
#             machine has an interpreter of is checked with that interpreter; the others (3.14
#             and 3.15 here) in a Debian sid root that carries them.
#   wheel     on a clean Debian 13 root (python3 and python3-venv only), its python3.13's wheel
#             installs with `pip install --no-index`, the smoke script runs, and the trust checks
#             (release/trust-check.sh) show which certificates its HTTPS and WebSocket clients trust;
#   sdist     in another Debian 13 root, the sdist installs with pip after the Debian packages
#             that scripts/install-deps.sh names, the smoke script runs, and the README's
#             `make test` passes in a copy of the sources;
#   debian12  a stock Debian 12 root (nothing but debootstrap's minimal set and make): the
#             README's `make test` passes in a copy of the sources, with the system's python3.11.
#   debian11  the cp311 wheel with the whole suite on Debian 11, the oldest glibc it is tried on.

# Every wheel on its own version: this machine's interpreters first, sid's for the rest. The
# suites run side by side, each with its output in WORK/wheels-3.X.log, shown when it ends: a
# suite spends about half its time waiting (on servers it starts, on time-outs it tests). The
# host's suites start first, beside the making of the root; each leads a process group of its
# own, so that a part that fails before they end (a version the root lacks, a root that could
# not be made) ends them on its way out (end_host_suites, in common.sh).
part_wheels() {
  local wheel v py in_root=() missing=() pids=() versions=() failed=() i
  [ -n "$(find "$DIST" -maxdepth 1 -name 'vaskor_core-*.whl' 2>/dev/null)" ] ||
    { echo "portable: no wheel in $DIST; run make wheels first" >&2; exit 1; }
  mkdir -p "$WORK"
  for wheel in "$DIST"/vaskor_core-*-cp3*-manylinux_*_x86_64.whl; do
    v="$(wheel_version "$wheel")"
    if py="$(find_cpython "$v")"; then
      set -m
      suite_against_wheel host_run "$py" "$wheel" "$ROOT_DIR" "$WORK/venv-$v" </dev/null >"$WORK/wheels-$v.log" 2>&1 &
      set +m
      HOST_SUITES+=($!) pids+=($!) versions+=("$v")
    else
      in_root+=("$wheel")
    fi
  done
  if [ "${#in_root[@]}" -gt 0 ]; then
    begin_part wheels sid
    for wheel in "${in_root[@]}"; do
      v="$(wheel_version "$wheel")"
      in_part_root sh -c 'command -v "python$1"' sh "$v" >/dev/null || missing+=("$v")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
      for v in "${missing[@]}"; do
        echo "portable: neither this machine nor the sid root has python$v, for the cp${v/./} wheel" >&2
      done
      exit 1
    fi
    carry_pip_settings
    put_sources >/dev/null
    put_dist "${in_root[@]}"
    for wheel in "${in_root[@]}"; do
      v="$(wheel_version "$wheel")"
      suite_against_wheel in_part_root "python$v" "/opt/dist/$(basename "$wheel")" /work/vaskor_core "/opt/venv-$v" \
        >"$WORK/wheels-$v.log" 2>&1 &
      pids+=($!) versions+=("$v")
    done
  fi
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || failed+=("${versions[i]}")
    sed "s/^/[${versions[i]}] /" "$WORK/wheels-${versions[i]}.log"
  done
  HOST_SUITES=()
  [ "${#failed[@]}" -eq 0 ] || { echo "portable: part wheels failed on ${failed[*]}" >&2; exit 1; }
  [ "${#in_root[@]}" -eq 0 ] || end_part wheels
}

# The wheel of Debian 13's python3.13 alone, with no index, on python3 and python3-venv.
part_wheel() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp313-cp313-manylinux_*_x86_64.whl')"
  begin_part wheel trixie
  put_dist "$wheel" "$SMOKE"
  echo "portable: installing $(basename "$wheel") with pip --no-index"
  root_run "$PART_ROOT" python3 -m venv /opt/venv
  root_run "$PART_ROOT" /opt/venv/bin/pip install -q --no-index "/opt/dist/$(basename "$wheel")"
  root_run "$PART_ROOT" sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: the trust checks"
  trust_checks "$PART_ROOT" /opt/venv/bin/python
  end_part wheel
}

# The sdist after the build packages, then the README's `make test` in a copy of the sources.
part_sdist() {
  local sdist source_env
  sdist="$(dist_file 'vaskor_core-*.tar.gz')"
  begin_part sdist trixie
  carry_pip_settings
  put_dist "$sdist" "$SMOKE"
  source_env="$(put_sources)"
  echo "portable: installing the build packages that install-deps.sh names"
  root_run "$PART_ROOT" /work/vaskor_core/scripts/install-deps.sh --packages-only
  echo "portable: installing $(basename "$sdist") with pip"
  root_run "$PART_ROOT" python3.13 -m venv /opt/venv
  root_run "$PART_ROOT" env CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" \
    /opt/venv/bin/pip install -q "/opt/dist/$(basename "$sdist")"
  root_run "$PART_ROOT" sh -c 'cd /tmp && /opt/venv/bin/python /opt/dist/portable-smoke.py'
  echo "portable: make test in a copy of the sources"
  root_run "$PART_ROOT" env $source_env make -C /work/vaskor_core test JOBS="$JOBS"
  end_part sdist
}

# A stock Debian 12: make, as the README asks for, then `make test`, which installs the rest.
part_debian12() {
  local source_env
  begin_part debian12 bookworm
  carry_pip_settings
  source_env="$(put_sources)"
  root_run "$PART_ROOT" sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends make >/dev/null'
  echo "portable: make test in a copy of the sources, on Debian 12's own Python"
  root_run "$PART_ROOT" env $source_env make -C /work/vaskor_core test JOBS="$JOBS"
  root_run "$PART_ROOT" /work/vaskor_core/.venv/bin/python -c \
    'import sys; assert sys.version_info[:2] == (3, 11) and sys.base_prefix == "/usr", sys.version'
  end_part debian12
}

# The cp311 x86-64 wheel on Debian 11, the oldest glibc it is tried on (2.31): the whole suite,
# on a CPython 3.11 and a PostgreSQL 15 built in that root (release/bullseye-root.sh).
part_debian11() {
  local wheel
  wheel="$(dist_file 'vaskor_core-*-cp311-cp311-manylinux_*_x86_64.whl')"
  begin_part debian11 bullseye
  carry_pip_settings
  put_sources >/dev/null
  put_dist "$wheel"
  in_part_root /usr/local/bin/python3.11 -c 'import platform; print("portable: glibc", platform.libc_ver()[1])'
  suite_against_wheel in_part_root /usr/local/bin/python3.11 "/opt/dist/$(basename "$wheel")" /work/vaskor_core /opt/venv-3.11
  end_part debian11
}
