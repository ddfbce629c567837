# shellcheck shell=bash
# Sourced by release/portable.sh: the macOS part.
#
#   macos     every translation unit of src/ compiles for x86_64-macos and aarch64-macos with
#             zig's clang (-fsyntax-only: nothing is linked or run), with the flags of the
#             release build, the headers of its dependencies (release/build-deps.sh, one prefix
#             per architecture) and the Python headers of the environment's CPython. zig brings
#             the macOS SDK's headers, so no glibc header of this machine's is read.

# zig from the environment's ziglang, as release/build-wheel.sh finds it (ZIG names another).
macos_zig() {
  local venv="${VENV:-$ROOT_DIR/.venv}"
  if [ -n "${ZIG:-}" ]; then
    printf '%s\n' "$ZIG"
    return 0
  fi
  "$venv/bin/python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))' 2>/dev/null ||
    { echo "portable: no ziglang in $venv (make wheels installs it; or set ZIG)" >&2; exit 1; }
}

part_macos() {
  local zig build="$WORK/macos-cmake" venv="${VENV:-$ROOT_DIR/.venv}" arch t0=$SECONDS
  local -A deps=()
  zig="$(macos_zig)"
  # The wheels' own dependency builds: cached, so after make wheels nothing is built here.
  for arch in x86_64 aarch64; do
    deps[$arch]="$("$ROOT_DIR/release/build-deps.sh" "$arch" "$zig" "$JOBS" | tail -n 1)"
  done
  # Each unit's flags from the x86-64 release build's configuration; nothing is built. CMake's
  # compiler checks link, so zig may build its C runtime for the target: one zig at a time does
  # that on this machine (release/cache.sh).
  rm -rf "$build"
  mkdir -p "$WORK"
  cache_lock x86_64
  ZIG="$zig" cmake -S "$ROOT_DIR" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT_DIR/release/toolchain/x86_64.cmake" \
    -DVASKOR_RELEASE_DEPS="${deps[x86_64]}" -DPython_EXECUTABLE="$venv/bin/python" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$WORK/macos-cmake.log" 2>&1 ||
    { tail -n 30 "$WORK/macos-cmake.log" >&2; echo "portable: the release build's configuration failed" >&2; exit 1; }
  cache_unlock
  echo "portable: macos: configured in $((SECONDS - t0)) s"
  python3 "$ROOT_DIR/release/portable/macos_syntax.py" "$build/compile_commands.json" "$ROOT_DIR/src" \
    "$zig" "$JOBS" "x86_64-macos=${deps[x86_64]}" "aarch64-macos=${deps[aarch64]}" ||
    { echo "portable: part macos failed" >&2; exit 1; }
  rm -rf "$build"
  echo "portable: part macos passed in $((SECONDS - t0)) s"
}
