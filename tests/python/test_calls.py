"""The call road: argument matching, conversions and their exact errors, borrows and
reference counts."""

import gc
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest


@pytest.fixture
def ctx(vc):
    return vc.StrategyContext(1000)


def raises(exc_type, message, call):
    with pytest.raises(exc_type) as info:
        call()
    assert type(info.value) is exc_type
    assert str(info.value) == message
    return info.value


def test_argument_matching_errors(vc, btc, ctx):
    B, S = vc.OrderSide.Buy, vc.OrderSide
    cases = [
        (lambda: vc.Bar(btc, 1.0, 2.0, 0.5, 1.5),
         "Bar.__new__() missing 2 required positional arguments: 'volume' and 'timestamp_ns'"),
        (lambda: vc.Bar(btc, 1.0, 2.0, 0.5),
         "Bar.__new__() missing 3 required positional arguments: 'close', 'volume', and 'timestamp_ns'"),
        (lambda: vc.Bar(btc, open=1.0, high=2.0, low=0.5, close=1.5, volume=1.0),
         "Bar.__new__() missing 1 required positional argument: 'timestamp_ns'"),
        (lambda: vc.Bar(btc, 1, 2, 3, 4, 5, 6, 7),
         "Bar.__new__() takes 7 positional arguments but 8 were given"),
        (lambda: vc.CurrentLimits(1), "CurrentLimits.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: ctx.limit_order(btc, B, 1.0, 2.0, vc.TimeInForce.GTC, False, 7),
         "StrategyContext.limit_order() takes from 4 to 6 positional arguments but 7 were given"),
        (lambda: ctx.limit_order(btc, B, 1.0, 2.0, vc.TimeInForce.GTC, False, 7, bogus=1),
         "StrategyContext.limit_order() takes from 4 to 6 positional arguments but 7 were given"),
        (lambda: vc.BookLevel(1.0, prize=2.0), "BookLevel.__new__() got an unexpected keyword argument 'prize'"),
        (lambda: vc.BookLevel(1.0, 2.0, price=3.0), "BookLevel.__new__() got multiple values for argument 'price'"),
        (lambda: ctx.cancel_order(), "StrategyContext.cancel_order() missing 1 required positional argument: 'order_id'"),
        (lambda: vc.InstrumentId.parse(x="a"), "InstrumentId.parse() got an unexpected keyword argument 'x'"),
    ]
    for call, message in cases:
        raises(TypeError, message, call)
    # Keywords in any order, five positional plus one keyword, and nothing else.
    assert vc.BookLevel(size=2.0, price=1.0).price == 1.0
    assert len(ctx.limit_order(btc, B, 1.0, 2.0, vc.TimeInForce.IOC, reduce_only=True)) == 16


def test_method_without_parameters_refuses_arguments(vc, btc):
    bar = vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 1)
    with pytest.raises(TypeError):
        bar.range(1)


def test_conversion_errors(vc, btc, ctx):
    B = vc.OrderSide.Buy
    level = vc.BookLevel(1.0, 1.0)
    fill = lambda **kw: vc.Fill(**{**dict(fill_id="f", order_id="o", instrument_id=btc, side=B, price=1.0,
                                          quantity=1.0, commission=0.0, is_maker=False, timestamp_ns=0), **kw})
    cases = [
        (TypeError, "argument 'price': must be real number, not str", lambda: vc.BookLevel("1.5", 1.0)),
        (TypeError, "argument 'price': must be real number, not NoneType", lambda: vc.BookLevel(None, 1.0)),
        (OverflowError, "int too large to convert to float", lambda: vc.BookLevel(10**400, 1.0)),
        (OverflowError, "can't convert negative int to unsigned", lambda: fill(timestamp_ns=-1)),
        (OverflowError, "int too big to convert", lambda: fill(timestamp_ns=2**64)),
        (TypeError, "argument 'timestamp_ns': 'float' object cannot be interpreted as an integer",
         lambda: fill(timestamp_ns=1.0)),
        (TypeError, "argument 'timestamp_ns': 'str' object cannot be interpreted as an integer",
         lambda: fill(timestamp_ns="1")),
        (OverflowError, "out of range integral type conversion attempted", lambda: ctx.subscribe_book(btc, -1)),
        (OverflowError, "out of range integral type conversion attempted", lambda: ctx.subscribe_book(btc, 2**32)),
        (OverflowError, "Python int too large to convert to C long", lambda: ctx.subscribe_book(btc, 2**64)),
        (TypeError, "argument 'depth': 'NoneType' object cannot be interpreted as an integer",
         lambda: ctx.subscribe_book(btc, None)),
        (TypeError, "argument 'is_maker': 'int' object cannot be converted to 'bool'", lambda: fill(is_maker=1)),
        (TypeError, "argument 'is_maker': 'NoneType' object cannot be converted to 'bool'",
         lambda: fill(is_maker=None)),
        (TypeError, "argument 'fill_id': 'bytes' object cannot be converted to 'str'", lambda: fill(fill_id=b"f")),
        (TypeError, "argument 'side': 'int' object cannot be converted to 'OrderSide'", lambda: fill(side=1)),
        (TypeError, "argument 'side': 'OrderType' object cannot be converted to 'OrderSide'",
         lambda: ctx.limit_order(btc, vc.OrderType.Limit, 1.0, 1.0)),
        (TypeError, "argument 'instrument_id': 'str' object cannot be converted to 'InstrumentId'",
         lambda: fill(instrument_id="HYPERLIQUID:BTC.Perp")),
        (TypeError, "argument 'bids': 'str' object cannot be converted to a list",
         lambda: vc.OrderBook(btc, "ab", [], 0)),
        (TypeError, "argument 'bids': 'dict' object cannot be converted to 'Sequence'",
         lambda: vc.OrderBook(btc, {}, [], 0)),
        (TypeError, "argument 'asks': 'generator' object cannot be converted to 'Sequence'",
         lambda: vc.OrderBook(btc, [], (level for _ in range(1)), 0)),
        (TypeError, "argument 'bids': 'float' object cannot be converted to 'BookLevel'",
         lambda: vc.OrderBook(btc, [level, 1.0], [], 0)),
        (TypeError, "argument 's': 'int' object cannot be converted to 'str'", lambda: vc.InstrumentId.parse(1)),
        (TypeError, "argument 'order_id': 'int' object cannot be converted to 'str'", lambda: ctx.get_order(5)),
    ]
    for exc_type, message, call in cases:
        raises(exc_type, message, call)
    with pytest.raises(UnicodeEncodeError):
        fill(fill_id="\udc80")


def test_accepted_conversions(vc, btc):
    class Index:
        def __index__(self):
            return 7

    class FloatLike:
        def __float__(self):
            return 2.5

    class SubFloat(float):
        pass

    # Exact ints round as float(x) does, also past 2**53 where not every int has a float.
    big = [2**53 + 1, 2**53 + 3, -(2**63) - 1, 2**64 + 2**11, 3**500, -(10**300)]
    for value, expected in [(1, 1.0), (True, 1.0), (Index(), 7.0), (FloatLike(), 2.5), (SubFloat(3.5), 3.5),
                            (float("nan"), None), (float("-inf"), float("-inf"))] + [(n, float(n)) for n in big]:
        price = vc.BookLevel(value, 1.0).price
        assert (price != price) if expected is None else price == expected
    fill = vc.Fill("f", "o", btc, vc.OrderSide.Buy, 1.0, 1.0, 0.0, np.bool_(True), Index())
    assert fill.is_maker is True and fill.timestamp_ns == 7
    assert vc.Bar(btc, 1, 1, 1, 1, 1, True).timestamp_ns == 1
    assert vc.Bar(btc, 1, 1, 1, 1, 1, 2**64 - 1).timestamp_ns == 2**64 - 1
    book = vc.OrderBook(btc, (vc.BookLevel(1.0, 2.0),), [], 0)
    assert [(level.price, level.size) for level in book.bids] == [(1.0, 2.0)]


def test_type_error_from_a_conversion_hook_is_renamed_keeping_its_cause(vc):
    root = KeyError("root")

    class Bad:
        def __float__(self):
            error = TypeError("inner problem")
            error.__cause__ = root
            raise error

    error = raises(TypeError, "argument 'size': inner problem", lambda: vc.BookLevel(1.0, Bad()))
    assert error.__cause__ is root


def test_other_exceptions_from_hooks_pass_unchanged(vc):
    class MyTypeError(TypeError):
        pass

    class Hook:
        def __init__(self, error):
            self.error = error

        def __float__(self):
            raise self.error

    for error in [ValueError("v"), MyTypeError("sub"), RuntimeError("r")]:
        with pytest.raises(type(error)) as info:
            vc.BookLevel(Hook(error), 1.0)
        assert info.value is error


def test_none_only_for_optional_parameters(vc, btc):
    order = vc.Order("o", btc, vc.OrderSide.Buy, vc.OrderType.Limit, 1.0, price=None)
    assert order.price is None
    raises(TypeError, "argument 'filled_quantity': must be real number, not NoneType",
           lambda: vc.Order("o", btc, vc.OrderSide.Buy, vc.OrderType.Limit, 1.0, filled_quantity=None))


def test_reentrant_calls_meet_the_borrows(vc, btc, ctx):
    class Calls:
        def __init__(self, action):
            self.action = action

        def __float__(self):
            self.action()
            return 1.0

    raises(RuntimeError, "Already mutably borrowed",
           lambda: ctx.limit_order(btc, vc.OrderSide.Buy, Calls(lambda: ctx.get_order("x")), 1.0))
    raises(RuntimeError, "Already borrowed",
           lambda: ctx.limit_order(btc, vc.OrderSide.Buy, Calls(lambda: ctx.cancel_order("x")), 1.0))
    raises(RuntimeError, "Already mutably borrowed",
           lambda: ctx.market_order(btc, vc.OrderSide.Buy, Calls(lambda: ctx.timestamp_ns)))
    assert ctx.drain_order_requests() == []
    # A setter converts before it borrows, so the hook may read the same object.
    twap = vc.TwapParams(btc, vc.OrderSide.Buy, 5.0, 60)
    twap.total_quantity = Calls(lambda: twap.total_quantity)
    assert twap.total_quantity == 1.0
    # Shared borrows coexist.
    book = vc.OrderBook(btc, [vc.BookLevel(1.0, 2.0)], [], 0)

    class Depth:
        def __index__(self):
            assert book.best_bid().price == 1.0
            return 1

    assert book.bid_depth(Depth()) == 2.0


def test_reference_counts_stay_flat(vc, btc):
    side = vc.OrderSide.Buy
    gc.collect()
    before = (sys.getrefcount(vc.Bar), sys.getrefcount(btc), sys.getrefcount(side))
    for _ in range(100_000):
        vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 1)
    ctx = vc.StrategyContext(0)
    for _ in range(1000):
        with pytest.raises(TypeError):
            ctx.limit_order(btc, side, "bad", 1.0)
        with pytest.raises(TypeError):
            vc.TradeTick(btc, 1.0, 1.0, side, timestamp_ns=1.5)
        ctx.limit_order(btc, side, 1.0, 1.0)
    ctx.drain_order_requests()
    gc.collect()
    assert (sys.getrefcount(vc.Bar), sys.getrefcount(btc), sys.getrefcount(side)) == before


@pytest.mark.skipif(os.environ.get("VASKOR_ASAN") == "1", reason="the sanitizer reserves address space")
def test_running_out_of_memory_while_converting_raises_memory_error():
    # A text argument or assigned value is copied; when that copy cannot be allocated the
    # call raises MemoryError and leaves the object as it was, for every kind of entry.
    code = textwrap.dedent("""
        import resource
        import vaskor_core as vc
        big = "x" * (256 << 20)
        with open("/proc/self/statm") as statm:
            limit = int(statm.read().split()[0]) * resource.getpagesize() + (64 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            bytearray(128 << 20)
        except MemoryError:
            pass
        else:
            print("no address-space limit")  # qemu-user keeps the guest's limit to itself
            raise SystemExit
        params = vc.StressTestParams(vc.StressScenario.Custom)
        calls = {
            "constructor": lambda: vc.StressTestParams(vc.StressScenario.Custom, description=big),
            "method": lambda: vc.StrategyContext(0).cancel_order(big),
            "setter": lambda: setattr(params, "description", big),
        }
        for kind, call in calls.items():
            try:
                call()
            except MemoryError:
                print(kind)
        print(params.description)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    if out.stdout.startswith("no address-space limit"):
        pytest.skip("this system does not enforce RLIMIT_AS (an emulated process)")
    assert out.stdout.split("\n")[:4] == ["constructor", "method", "setter", "Custom scenario"]
