"""Enumerations: variants as class attributes, text forms, integer values, equality
against the same class or an int, no hash, no ordering, no construction."""

import operator
import sys

import pytest

from registry import ENUMS


def present(vc):
    assert all(hasattr(vc, name) for name in ENUMS)
    return ENUMS


def test_variants_texts_and_positions(vc):
    for name, variants in present(vc).items():
        cls = getattr(vc, name)
        for position, variant in enumerate(variants):
            value = getattr(cls, variant)
            assert value is getattr(cls, variant)
            assert repr(value) == str(value) == f"{value}" == f"{name}.{variant}"
            assert int(value) == position
            assert value == position and position == value and not (value != position)
            assert value == value and value != position + 1


@pytest.mark.parametrize("name,other,equal", [
    ("Sell", 1, True), ("Sell", True, True), ("Buy", 0, True), ("Buy", False, True),
    ("Sell", 1.0, False), ("Sell", "Sell", False), ("Sell", None, False), ("Sell", 2**70, False),
    ("Sell", -(2**70), False), ("Sell", 257, False),
])
def test_comparison_with_other_values(vc, name, other, equal):
    value = getattr(vc.OrderSide, name)
    assert (value == other) is equal and (other == value) is equal
    assert (value != other) is (not equal)


def test_index_objects_compare_and_failing_index_declines(vc):
    class Index:
        def __index__(self):
            return 1

    class Broken:
        def __index__(self):
            raise ValueError("boom")

    assert vc.OrderSide.Sell == Index()
    assert (vc.OrderSide.Sell == Broken()) is False


def test_different_enumerations_are_unequal(vc):
    assert vc.Venue.Hyperliquid != vc.OrderSide.Buy
    assert not (vc.Venue.Hyperliquid == vc.OrderSide.Buy)
    assert vc.FillModel.OrderBook != vc.SubscriptionType.OrderBook
    assert vc.FillModel.OrderBook == 3 and vc.SubscriptionType.OrderBook == 2


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
def test_no_ordering(vc, op):
    with pytest.raises(TypeError):
        op(vc.OrderSide.Buy, vc.OrderSide.Sell)
    with pytest.raises(TypeError):
        op(vc.OrderSide.Buy, 1)
    with pytest.raises(TypeError):
        sorted([vc.OrderSide.Sell, vc.OrderSide.Buy])


# The interpreter words the refusal itself, and from 3.14 on says where the value was used.
UNHASHABLE = "unhashable type: 'builtins.OrderSide'"
if sys.version_info >= (3, 14):
    AS_KEY = f"cannot use 'OrderSide' as a dict key ({UNHASHABLE})"
    AS_MEMBER = f"cannot use 'OrderSide' as a set element ({UNHASHABLE})"
else:
    AS_KEY = AS_MEMBER = UNHASHABLE


def test_not_hashable_not_an_index_not_iterable(vc):
    buy = vc.OrderSide.Buy
    for use, message in ((hash, UNHASHABLE), (lambda v: {v: 1}, AS_KEY), (lambda v: {v}, AS_MEMBER)):
        with pytest.raises(TypeError) as refusal:
            use(buy)
        assert str(refusal.value) == message
    assert buy in [vc.OrderSide.Sell, buy]
    assert bool(buy) is True
    with pytest.raises(TypeError):
        [1, 2][vc.OrderSide.Sell]
    with pytest.raises(TypeError):
        range(vc.OrderSide.Sell)
    with pytest.raises(TypeError):
        iter(vc.OrderSide)
    with pytest.raises(TypeError):
        len(vc.OrderSide)
    with pytest.raises(TypeError):
        f"{vc.OrderSide.Sell:>10}"


def test_no_constructor(vc):
    for args in [(), (0,)]:
        with pytest.raises(TypeError, match=r"^No constructor defined for OrderSide$"):
            vc.OrderSide(*args)


def test_variant_reachable_through_an_instance(vc):
    assert vc.OrderSide.Buy.Sell is vc.OrderSide.Sell


def test_opposite_returns_new_objects(vc):
    buy = vc.OrderSide.Buy
    sell = buy.opposite()
    assert sell == vc.OrderSide.Sell and sell is not vc.OrderSide.Sell
    assert buy.opposite() is not sell
    assert sell.opposite() == buy


def test_order_state_classification(vc):
    terminal = {"Filled", "Canceled", "Rejected", "Expired"}
    active = {"Submitted", "Accepted", "PartiallyFilled"}
    for name in ENUMS["OrderState"]:
        state = getattr(vc.OrderState, name)
        assert state.is_terminal() is (name in terminal), name
        assert state.is_active() is (name in active), name


def test_spellings_that_differ_between_enumerations(vc):
    assert hasattr(vc.ExecutionState, "Cancelled") and not hasattr(vc.OrderState, "Cancelled")
    assert hasattr(vc.OrderState, "Canceled") and not hasattr(vc.ExecutionState, "Canceled")
    assert int(vc.OrderState.Expired) == 8 and int(vc.StressScenario.Custom) == 6
    assert int(vc.AllocationMethod.Fixed) == 5 and int(vc.LatencyModel.Fixed) == 1


def test_enumeration_arguments_take_only_their_class(vc):
    with pytest.raises(TypeError, match=r"^argument 'venue': 'int' object cannot be converted to 'Venue'$"):
        vc.InstrumentId(0, "BTC", vc.InstrumentType.Perp)
    with pytest.raises(TypeError, match=r"'OrderSide' object cannot be converted to 'Venue'"):
        vc.InstrumentId(vc.OrderSide.Buy, "BTC", vc.InstrumentType.Perp)
