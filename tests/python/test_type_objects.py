"""Type objects: heap types named builtins.X, docs and text signatures, no subclassing,
no instance dict, no weak references, no cyclic GC, and the refusal constructor."""

import gc
import subprocess
import sys
import textwrap
import weakref

import pytest

from registry import NAMES, SIGNATURES, TRADE_MONITOR_DOC


def registered(vc):
    assert all(hasattr(vc, name) for name in NAMES)
    return NAMES


def test_every_class_is_a_builtins_heap_type(vc):
    for name in registered(vc):
        cls = getattr(vc, name)
        assert cls.__module__ == "builtins", name
        assert cls.__qualname__ == name and cls.__name__ == name
        assert cls.__bases__ == (object,)
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


def test_docs_and_text_signatures(vc):
    for name in registered(vc):
        cls = getattr(vc, name)
        signature = SIGNATURES[name]
        assert cls.__text_signature__ == signature, name
        if signature is None:
            assert cls.__doc__ is None, name
        elif name == "TradeMonitor":
            assert cls.__doc__ == TRADE_MONITOR_DOC
        else:
            assert cls.__doc__ == "", name


def test_classes_without_constructor_refuse_calls(vc):
    for name in registered(vc):
        if SIGNATURES[name] is not None:
            continue
        cls = getattr(vc, name)
        for args in [(), (0,), ("x", 1)]:
            with pytest.raises(TypeError, match=rf"^No constructor defined for {name}$"):
                cls(*args)


def test_objects_have_no_dict_no_weakref_and_are_not_tracked(vc, btc):
    bar = vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 1)
    assert not gc.is_tracked(bar)
    assert not hasattr(bar, "__dict__")
    with pytest.raises(AttributeError) as refusal:
        bar.extra = 1
    # The interpreter's own words, which 3.13 lengthened.
    assert str(refusal.value) == "'builtins.Bar' object has no attribute 'extra'" + (
        " and no __dict__ for setting new attributes" if sys.version_info >= (3, 13) else "")
    with pytest.raises(TypeError):
        weakref.ref(bar)
    other = vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 1)
    assert bar != other and hash(bar) != hash(other)


def test_no_object_is_made_around_the_constructor():
    # With a class's __new__ replaced from Python, object.__new__ would hand out an
    # object whose value was never built; the allocation is refused instead.
    code = textwrap.dedent("""
        import vaskor_core as vc
        for name in vc.__all__[1:]:
            cls = getattr(vc, name)
            cls.__new__ = lambda cls, *args: object.__new__(cls)
            try:
                object.__new__(cls)
            except TypeError as error:
                assert str(error) == f"cannot create 'builtins.{name}' instances", error
            else:
                raise SystemExit(f"{name}: an object was made without its value")
        print("refused")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert (out.returncode, out.stdout.strip()) == (0, "refused"), out.stderr


def test_class_objects_accept_attribute_assignment(vc):
    vc.BookLevel.note = "set from Python"
    try:
        assert vc.BookLevel(1.0, 2.0).note == "set from Python"
    finally:
        del vc.BookLevel.note


def test_inspect_reads_ellipsis_defaults(vc):
    import inspect

    parameters = inspect.signature(vc.HyperliquidConfig).parameters
    assert parameters["network"].default is Ellipsis
    assert parameters["account_address"].default is None


def test_method_text_signatures(vc):
    assert vc.InstrumentId.parse.__text_signature__ == "(s)"
    assert vc.InstrumentId.parse.__doc__ is None
    assert vc.OrderBook.bid_depth.__text_signature__ == "($self, depth)"
    assert vc.StrategyContext.limit_order.__text_signature__ == (
        "($self, instrument_id, side, price, quantity, time_in_force=..., reduce_only=False)")
    assert vc.StrategyContext.subscribe_book.__text_signature__ == "($self, instrument_id, depth=10)"
    assert vc.StressTestParams.black_swan.__text_signature__ == "()"
    assert vc.OrderSide.opposite.__text_signature__ == "($self)"
