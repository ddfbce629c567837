"""Whether the module under test can be pointed at the scripted exchange.

Test builds (make test) read VASKOR_HL_REST_URL and VASKOR_HL_WS_URL; a release build (a
wheel, `pip install .`) has no such switch and talks only to the exchange's own hosts, so the
tests that need a scripted exchange are skipped against it."""

import pathlib

import pytest
import vaskor_core

SETTABLE = b"VASKOR_HL_REST_URL" in pathlib.Path(vaskor_core.__file__).read_bytes()
REASON = "a release build talks only to the exchange's own hosts: scripted exchanges need a test build"


def require_settable_endpoints():
    if not SETTABLE:
        pytest.skip(REASON)
