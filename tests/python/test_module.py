"""Module entry: version(), __all__ in registration order, one module per process."""

import subprocess
import sys
import textwrap

import pytest

from registry import NAMES

def test_version_and_docs(vc):
    assert vc.version() == "0.1.15"
    assert vc.version() is not vc.version()
    assert vc.version.__text_signature__ == "()"
    assert vc.version.__doc__ is None
    assert vc.version.__self__ is vc
    assert vc.version.__module__ == "vaskor_core"
    assert vc.__doc__ == ""
    with pytest.raises(TypeError):
        vc.version(1)


def test_all_lists_names_in_registration_order(vc):
    assert vc.__all__ == ["version"] + NAMES
    assert len(vc.__all__) == 86 and vc.__all__[-1] == "LiveNode"
    assert all(isinstance(name, str) and hasattr(vc, name) for name in vc.__all__)
    assert vc.__all__[:4] == ["version", "Venue", "InstrumentType", "OrderSide"]


def test_star_import_takes_exactly_all(vc):
    namespace = {}
    exec("from vaskor_core import *", namespace)
    namespace.pop("__builtins__")
    assert sorted(namespace) == sorted(vc.__all__)


def test_reimport_gives_the_same_module_and_classes(vc):
    saved = sys.modules.pop("vaskor_core")
    try:
        import vaskor_core as again
        assert again is saved
        assert again.Bar is saved.Bar and again.OrderSide.Buy is saved.OrderSide.Buy
    finally:
        sys.modules["vaskor_core"] = saved


def test_sub_interpreter_import_is_refused(vc):
    _testcapi = pytest.importorskip("_testcapi")
    code = textwrap.dedent("""
        import sys
        try:
            import vaskor_core
        except ImportError as error:
            assert "sub-interpreters" in str(error)
        else:
            raise SystemExit(3)
    """)
    assert _testcapi.run_in_subinterp(code) == 0
    assert vc.version() == "0.1.15"


def test_import_starts_no_thread():
    code = textwrap.dedent("""
        import threading
        before = threading.active_count()
        import vaskor_core
        assert threading.active_count() == before
        print(len(vaskor_core.__all__))
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert int(out.stdout) == 86
