"""Writes the wheel of another CPython version from a built one: the same files and metadata,
with that version's module in place of the first one, tagged cpXY-cpXY for its version.

Usage: wheel_for_version.py FIRST_WHEEL MODULE X.Y OUT_DIR
"""

import pathlib
import re
import subprocess
import sys
import tempfile


def main(first, module, version, out_dir):
    tag = "cp" + version.replace(".", "")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        subprocess.run([sys.executable, "-m", "wheel", "unpack", "--dest", str(work), str(first)], check=True)
        (tree,) = work.iterdir()
        (old_module,) = tree.glob("vaskor_core.*.so")
        old_module.unlink()
        (tree / module.name).write_bytes(module.read_bytes())
        (wheel_file,) = tree.glob("*.dist-info/WHEEL")
        text = wheel_file.read_text()
        retagged, count = re.subn(r"^Tag: cp\d+-cp\d+-", f"Tag: {tag}-{tag}-", text, flags=re.M)
        if count != 1:
            raise SystemExit(f"{wheel_file}: expected one cpXY-cpXY tag, found {count}")
        wheel_file.write_text(retagged)
        subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", str(out_dir), str(tree)], check=True)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    main(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3], pathlib.Path(sys.argv[4]))
