"""release/pins.py (make release-pins): Debian's version order and how a pin is judged."""

import importlib.util
import pathlib
import sys

import pytest

PINS = pathlib.Path(__file__).resolve().parents[2] / "release" / "pins.py"
if not PINS.exists():
    pytest.skip("release/pins.py is not in this copy of the sources", allow_module_level=True)
_spec = importlib.util.spec_from_file_location("release_pins", PINS)
pins = importlib.util.module_from_spec(_spec)
sys.modules[_spec.name] = pins  # its dataclasses look their module up there
_spec.loader.exec_module(pins)


# Each pair sorts first-before-second, as `dpkg --compare-versions` orders them.
@pytest.mark.parametrize("older, newer", [
    ("3.0.20-1~deb12u2", "3.0.22"),
    ("3.0.22", "3.0.22-1~deb12u2"),            # a Debian revision after the bare upstream version
    ("3.0.22-1~deb12u2", "3.0.22-1"),          # ~ sorts before the end of the text
    ("1.0~~", "1.0~"),
    ("7.88.1-10+deb12u5", "7.88.1-10+deb12u15"),  # numbers, not text
    ("15.18-0+deb12u1", "15.20-0+deb12u1"),
    ("1.2.13.dfsg-1+deb12u1", "1:1.2.13.dfsg-1"),  # the epoch first
    ("1.0", "1.0a"),
    ("1.0a", "1.0+b1"),                        # letters before other characters
    ("1.2-3", "1.2-3-4"),                      # the revision follows the last hyphen
])
def test_debian_version_order(older, newer):
    assert pins.compare_versions(older, newer) == -1
    assert pins.compare_versions(newer, older) == 1
    assert pins.compare_versions(newer, newer) == 0


def _pin(version, orig_only=False):
    files = [("security", "p/x/x_1.orig.tar.gz", "0" * 64)]
    if not orig_only:
        files.append(("debian", "p/x/x_1.debian.tar.xz", "1" * 64))
    return pins.Pin("x", version, "sources.lock", files)


def _listed(version):
    return pins.Listed(version, "bookworm-security", "http://archive/", [("p/x/f", "2" * 64)])


NEW = _listed("3.0.22-1~deb12u2")
OLD = _listed("3.0.20-1~deb12u2")


# pin, newest listed, newest served whole, versions whose upstream tarball is served, status
@pytest.mark.parametrize("pin, newest, whole, origs, status", [
    (_pin("3.0.22-1~deb12u2"), NEW, NEW, [NEW, OLD], "current"),
    (_pin("3.0.20-1~deb12u2"), NEW, NEW, [NEW, OLD], "STALE: 3.0.22-1~deb12u2 is served whole"),
    (_pin("3.0.20-1~deb12u2"), NEW, OLD, [NEW, OLD], "newest not served whole"),
    (_pin("3.0.23-1"), NEW, NEW, [NEW], "newer than any listed"),
    (_pin("3.0.22", orig_only=True), NEW, None, [NEW, OLD],
     "upstream current; Debian's packaging of it is not served"),
    (_pin("3.0.22", orig_only=True), NEW, NEW, [NEW, OLD],
     "upstream current; Debian's 3.0.22-1~deb12u2 is served whole"),
    (_pin("3.0.20", orig_only=True), NEW, None, [NEW, OLD], "STALE: upstream 3.0.22 is served"),
    (_pin("3.0.20", orig_only=True), NEW, OLD, [OLD], "newest upstream not served"),
])
def test_pin_status(pin, newest, whole, origs, status):
    assert pins.pin_status(pin, newest, whole, origs) == status
