"""Compiles every translation unit of src/ for macOS targets with zig's clang, syntax only.

Usage: macos_syntax.py COMPILE_COMMANDS SRC ZIG JOBS TARGET=DEPS ...

COMPILE_COMMANDS is CMake's compile_commands.json of the release build configured for x86-64
Linux without tests, whose dependency prefix is the first TARGET's DEPS; SRC is the sources'
src/ (a .cpp there that the build leaves out is named). Each unit keeps that build's flags
(include folders, definitions, language standard, warnings); the compiler, its output and
dependency-file flags go, `-target TARGET -fsyntax-only` come in, and the dependencies'
headers are those of DEPS, the prefix of the target's architecture. zig brings the macOS
SDK's headers itself, so nothing of this machine's /usr/include is read.

Prints each failing unit with the compiler's first lines and exits 1 when any fails.
"""

import concurrent.futures
import functools
import itertools
import json
import os
import re
import shlex
import subprocess
import sys
import time

# Flags that name an output or a dependency file, with the argument that follows them.
DROPPED_WITH_ARGUMENT = {"-o", "-MT", "-MF", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}
# zig's driver asks clang for an object file even with -fsyntax-only, then reports the one it
# did not get, and warns that its own -c went unused: those lines say nothing of the source.
MISSING_OBJECT = re.compile(
    r"error: failed to rename '[^']*' into '[^']*': FileNotFound$"
)
UNUSED_C = re.compile(r"^zig: warning: argument unused during compilation: '-c'")


def unit_arguments(entry):
    """The flags of one unit as the build gives them, without compiler, output and source."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    kept, skip = [], False
    for argument in arguments[1:]:
        if skip:
            skip = False
            continue
        if argument in DROPPED_WITH_ARGUMENT:
            skip = True
            continue
        dropped = argument in DROPPED or argument.startswith(("-MF", "-MT", "-MQ"))
        if (
            not dropped
            and os.path.realpath(os.path.join(entry["directory"], argument)) != source
        ):
            kept.append(argument)
    return source, kept


def check_unit(zig, target, deps_from, deps_to, src, unit):
    directory, source, flags = unit
    flags = [flag.replace(deps_from, deps_to) for flag in flags]
    command = [zig, "c++", "-target", target, "-fsyntax-only", *flags, source]
    done = subprocess.run(
        command, cwd=directory, capture_output=True, text=True, check=False
    )
    lines = done.stderr.splitlines()
    kept = [
        line
        for line in lines
        if not MISSING_OBJECT.search(line) and not UNUSED_C.match(line)
    ]
    errors = any(
        ": error:" in line or ": fatal error:" in line or line.startswith("error:")
        for line in kept
    )
    missing_object = any(MISSING_OBJECT.search(line) for line in lines)
    failed = errors or (done.returncode != 0 and not missing_object)
    # Warnings in the dependencies' headers are theirs; only those in our sources are shown.
    ours = any(line.startswith(src + os.sep) and ": warning:" in line for line in kept)
    return ("failed" if failed else "warned" if ours else "passed"), "\n".join(kept)


def main():
    compile_commands, src, zig, jobs, *targets = sys.argv[1:]
    src = os.path.realpath(src)
    with open(compile_commands) as f:
        entries = json.load(f)
    # The build is configured without tests: every unit is the module's, those that CMake
    # generates from a template under src/ included.
    units = []
    for entry in entries:
        source, flags = unit_arguments(entry)
        units.append((entry["directory"], source, flags))
    units.sort(key=lambda unit: unit[1])
    listed = {unit[1] for unit in units}
    unbuilt = sorted(
        os.path.relpath(os.path.join(folder, name), src)
        for folder, _, names in os.walk(src)
        for name in names
        if name.endswith(".cpp") and os.path.join(folder, name) not in listed
    )
    if unbuilt:
        print(
            f"portable: macos: not in the release build, so not compiled: {' '.join(unbuilt)}"
        )

    deps_from = targets[0].split("=", 1)[1]
    failed = 0
    for spec in targets:
        target, deps_to = spec.split("=", 1)
        started = time.monotonic()
        warned = 0
        check = functools.partial(check_unit, zig, target, deps_from, deps_to, src)
        # zig builds its libc++ for a target it meets the first time, even to check syntax;
        # one unit alone first, so that two zig processes never build it at once.
        first = check(units[0])
        with concurrent.futures.ThreadPoolExecutor(int(jobs)) as pool:
            results = itertools.chain([first], pool.map(check, units[1:]))
            for (_, source, _), (status, output) in zip(units, results):
                name = os.path.relpath(source, os.path.dirname(src))
                name = source if name.startswith("..") else name
                if status == "failed":
                    failed += 1
                    print(
                        f"portable: macos: {name} does not compile for {target}:",
                        file=sys.stderr,
                    )
                    print("\n".join(output.splitlines()[:40]), file=sys.stderr)
                elif status == "warned":
                    warned += 1
                    print(f"portable: macos: {name} warns for {target}:")
                    print("\n".join(output.splitlines()[:20]))
        print(
            f"portable: macos: {len(units)} translation units for {target} in "
            f"{time.monotonic() - started:.0f} s ({warned} with warnings)"
        )
    if failed:
        print(f"portable: macos: {failed} translation units failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
