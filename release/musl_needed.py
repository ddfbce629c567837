"""The C library a musl wheel's module needs, for release/build-wheel.sh.

zig links a musl module against a libc.so of its own and names that file as the module's
dependency; on the user's machine musl's C library is libc.musl-<cpu>.so.1 (musl's loader takes
any libc.* as itself, but auditwheel would look the name up on this glibc machine and copy its
libc.so into the wheel).

  fix CPU WHEEL...    names libc.musl-CPU.so.1 in place of libc.so in each wheel's modules, then
                      checks them as `check` does; the wheels are rewritten in place
  check CPU WHEEL...  fails unless every module of each wheel needs libc.musl-CPU.so.1 alone
                      and has no packed relative relocations (DT_RELR, which musl reads only
                      from 1.2.4 on); names each function it imports that musl 1.2.0 lacks
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

# Functions that musl added after 1.2.0, the oldest musl that musllinux_1_2 promises (musl's
# release notes): a module importing one does not load on an older musl.
AFTER_1_2_0 = {
    "_Fork": "1.2.2", "reallocarray": "1.2.2", "gettid": "1.2.2", "tcgetwinsize": "1.2.2",
    "tcsetwinsize": "1.2.2", "qsort_r": "1.2.3", "pthread_getname_np": "1.2.3", "statx": "1.2.5",
    "preadv2": "1.2.5", "pwritev2": "1.2.5",
}


def needed(module):
    out = subprocess.run(["patchelf", "--print-needed", str(module)], check=True, capture_output=True, text=True)
    return out.stdout.split()


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True, text=True).stdout


def check(wheel, modules, libc):
    for module in modules:
        found = needed(module)
        if found != [libc]:
            raise SystemExit(f"{wheel.name}: {module.name} needs {found}, not {libc} alone")
        if "(RELR)" in readelf("-d", str(module)):
            raise SystemExit(f"{wheel.name}: {module.name} has packed relative relocations, which musl reads from 1.2.4 on")
        imported = {f[7].split("@")[0] for f in map(str.split, readelf("--dyn-syms", str(module)).splitlines())
                    if len(f) >= 8 and f[6] == "UND"}
        for name in sorted(imported & AFTER_1_2_0.keys()):
            print(f"{wheel.name}: {module.name} imports {name}, which musl has from {AFTER_1_2_0[name]} on",
                  file=sys.stderr)


def fix(wheel, libc):
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        subprocess.run([sys.executable, "-m", "wheel", "unpack", "--dest", str(work / "tree"), str(wheel)],
                       check=True, stdout=subprocess.DEVNULL)
        (tree,) = (work / "tree").iterdir()
        modules = sorted(tree.glob("*.so"))
        if not modules:
            raise SystemExit(f"{wheel.name}: no module")
        for module in modules:
            if "libc.so" in needed(module):
                subprocess.run(["patchelf", "--replace-needed", "libc.so", libc, str(module)], check=True)
        check(wheel, modules, libc)
        (work / "out").mkdir()
        subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", str(work / "out"), str(tree)],
                       check=True, stdout=subprocess.DEVNULL)
        (packed,) = (work / "out").iterdir()
        if packed.name != wheel.name:
            raise SystemExit(f"{wheel.name}: repacked as {packed.name}")
        shutil.move(packed, wheel)


def check_wheel(wheel, libc):
    with tempfile.TemporaryDirectory() as work, zipfile.ZipFile(wheel) as archive:
        names = [n for n in archive.namelist() if n.endswith(".so") or ".so." in n]
        if not names:
            raise SystemExit(f"{wheel.name}: no module")
        modules = [pathlib.Path(archive.extract(n, work)) for n in names]
        check(wheel, modules, libc)


def main(argv):
    if len(argv) < 3 or argv[0] not in ("fix", "check") or argv[1] not in ("x86_64", "aarch64"):
        raise SystemExit(__doc__)
    libc = f"libc.musl-{argv[1]}.so.1"
    for wheel in map(pathlib.Path, argv[2:]):
        (fix if argv[0] == "fix" else check_wheel)(wheel, libc)


if __name__ == "__main__":
    main(sys.argv[1:])
