#!/usr/bin/env python3
"""Prints every figure that vaskor_core's records and books derive from their fields, one line
each, as `Class.member(inputs) = result` with a float result in float.hex. Run it against two
builds (the x86-64 and the aarch64 wheel) and diff the outputs: a multiply-add the compiler
fused, or a subnormal flushed to zero, shows as a changed last bit.

    python3 release/derived-figures.py > figures-$(uname -m).txt

Standard library and vaskor_core only: no network, no database, no clock. Records that only
the exchange or the database can make (HyperliquidL2BookUpdate, OpenOrder, FillRecord,
DbOrderRecord, DbFillRecord, PnlSummary) and BacktestResults, which Python cannot make, are out
of its reach."""

import itertools
import os
import sys

import vaskor_core as vc

ID = vc.InstrumentId(vc.Venue.Simulated, "TEST", vc.InstrumentType.Perp)
BUY = vc.OrderSide.Buy
THIRD = 1 / 3

# Inputs whose rounding shows: tenths and thirds have no exact binary form, 1e-8 beside 1e8 or
# 12345.6789 loses bits in a sum, near-equal prices cancel, subnormals vanish where they are
# flushed to zero, 1e308 overflows. Each pair serves every two-input figure, in its order
# (bid and ask, price and quantity, high and low...).
PAIRS = (
    (0.1, 0.2), (0.2, 0.1), (0.1, 0.3), (0.3, 0.2), (0.1, 3.0), (3.0, 0.1),
    (THIRD, 3.0), (3.0, THIRD), (THIRD, 2 * THIRD), (2 * THIRD, 0.1),
    (1e-8, 1e8), (1e8, 1e-8), (1e-8, 3e-8), (1e8, 1e8 + 1.0),
    (12345.6789, 12345.679), (12345.6789, 0.1), (0.1, 12345.6789), (12345.6789, 1e-8),
    (49999.99, 50000.01), (99.9, 100.1),
    (-0.1, 0.2), (0.2, -0.1), (-0.1, 0.1), (-12345.6789, -THIRD),
    (0.0, 0.1), (0.1, 0.0), (0.0, 0.0), (-0.0, -0.0),
    (5e-324, 3.0), (2.2250738585072014e-308, 0.5), (1e-310, 1e-310),
    (1e308, 10.0), (1e308, 1e308),
)

# price, quantity, commission for Fill.net_value: price * quantity - commission.
NET_VALUES = (
    (0.1, 3.0, 0.2), (0.1, 3.0, 0.3), (3.0, 0.1, 0.2), (THIRD, 3.0, 0.9), (THIRD, 0.3, 0.1),
    (12345.6789, 0.1, 1234.56789), (12345.6789, 3.0, 0.2), (1e8, 1e-8, 0.1), (0.1, 0.1, 0.01),
    (0.1, 3.0, -0.2), (-0.1, 3.0, -0.3), (0.0, 3.0, 0.2), (0.1, 0.0, 0.0), (49999.99, 0.3, 6.0),
)
# A commission equal to the rounded product makes the plain figure exactly 0.0, while a fused
# multiply-add gives the product's rounding error instead. Python never fuses, so a * b here
# is the rounded product on every machine.
PRODUCT_RESIDUES = tuple(
    (a, b, a * b) for a, b in (
        (0.1, 3.0), (THIRD, 3.0), (0.1, 0.1), (1.1, 1.1), (2 * THIRD, 0.3), (-0.1, 0.3),
        (12345.6789, 12345.6789), (12345.6789, 0.1), (1e8, 1e-8), (99.9, 0.7), (49999.99, 1e-8),
    ))

# quantity, avg_entry_price, realized_pnl, unrealized_pnl for Position.pnl_percentage.
POSITIONS = (
    (3.0, 0.1, 0.1, 0.2), (0.1, 3.0, 0.1, 0.2), (THIRD, 3.0, 0.1, -0.2), (0.1, 12345.6789, 12.3, 0.45),
    (1e-8, 1e8, 1e-8, 1e-8), (1e8, 12345.6789, 1e8, -1e8), (2.0, 50000.0, -1234.5, 0.1),
    (0.3, 0.1, 0.03, 0.0), (0.0, 100.0, 1.0, 1.0), (1.0, 0.0, 1.0, 1.0), (-0.3, 0.1, 0.03, -0.0),
    (1e-310, 0.5, 1e-320, 0.0),
)

# Bids and asks, best first, as (price, size); the book keeps them as given, crossed or empty.
BOOKS = (
    ([(100.0, 0.1), (99.9, 0.2), (99.8, 0.3)], [(100.1, THIRD), (100.2, 3.0), (100.3, 1e-8)]),
    ([(0.3, 1e8), (0.2, 1e-8), (0.1, 12345.6789)], [(0.4, 0.1), (0.5, 0.2), (0.6, 0.3)]),
    ([(12345.6789, 0.1)], [(12345.6788, 0.2)]),
    ([(1e-8, 5e-324), (1e-8, 5e-324)], [(1e8, 1e308), (1e8, 1e308)]),
    ([(1.0, -0.1), (0.9, 0.1)], [(1.1, -0.0)]),
    ([], [(100.1, 0.2)]),
    ([], []),
)
DEPTHS = (0, 1, 2, 3, 10)

QUANTITIES = (0.1, THIRD, 3.0, 1e-8, 12345.6789, 1e8, -0.3, 0.0)
# Whole seconds as unsigned 64-bit: above 2**53 the conversion to a float rounds.
DURATIONS = (0, 1, 100, 3600, 86400, 2**53 + 1, 2**64 - 1)
SLICES = (1, 3, 7, 10, 0)

# The realized profit of each fill reported to a live node, summed into daily_pnl.
FILL_PNLS = (
    [], [0.1, 0.2], [0.1, 0.2, 0.3], [0.1] * 10, [1e8, 1e-8, -1e8], [12345.6789, -0.1, THIRD],
    [-6000.0, 0.1], [5e-324, 5e-324],
)

# The text form rounds each figure to four decimals; ties in decimal are not ties in binary.
GREEKS = (
    dict(delta=0.00005, gamma=0.00015, vega=0.00025, theta=-0.00005, rho=0.00035),
    dict(delta=0.1, gamma=THIRD, vega=2 * THIRD, theta=-THIRD, rho=3.0),
    dict(delta=12345.6789, gamma=1e8, vega=1e-8, theta=-12345.67895, rho=0.99995),
    dict(delta=1e20, gamma=5e-324, vega=float("nan"), theta=float("inf"), rho=float("-inf")),
    dict(delta=-0.0, gamma=0.0, vega=-1e-5, theta=0.5e-4, rho=-0.5e-4),
)


# ---- the records, built from the inputs a figure reads; every other field is fixed

def trade_tick(price, quantity):
    return vc.TradeTick(ID, price, quantity, BUY, 0)


def quote_tick(bid_price, ask_price):
    return vc.QuoteTick(ID, bid_price, 1.0, ask_price, 1.0, 0)


def order_book(bids, asks):
    return vc.OrderBook(ID, [vc.BookLevel(*level) for level in bids], [vc.BookLevel(*level) for level in asks], 0)


def bar(open=1.0, high=1.0, low=1.0, close=1.0):
    return vc.Bar(ID, open, high, low, close, 1.0, 0)


def order(quantity, filled_quantity):
    return vc.Order("o-1", ID, BUY, vc.OrderType.Limit, quantity, filled_quantity=filled_quantity)


def fill(price, quantity, commission=0.0):
    return vc.Fill("f-1", "o-1", ID, BUY, price, quantity, commission, False, 0)


def position(quantity=1.0, avg_entry_price=1.0, realized_pnl=0.0, unrealized_pnl=0.0):
    return vc.Position(ID, vc.PositionSide.Long, quantity, avg_entry_price, realized_pnl, unrealized_pnl)


def twap(total_quantity=1.0, duration_secs=60, num_slices=10):
    return vc.TwapParams(ID, BUY, total_quantity, duration_secs, num_slices)


def market(bid=1.0, ask=1.0, bid_size=1.0, ask_size=1.0):
    return vc.MarketConditions(bid, ask, bid_size, ask_size, 0.0, 0.0)


def live_node(fills):
    node = vc.LiveNode(vc.LiveNodeConfig("figures", vc.Venue.Simulated))
    for realized_pnl in fills:
        node.on_fill(ID, BUY, 1.0, 1.0, realized_pnl)
    return node


def each(names, values):
    return [dict(zip(names, value)) for value in values]


# (class, builder, members, inputs): every member is computed for every set of inputs. A member
# is a name, or (name, arguments) for a method that takes some.
FIGURES = (
    ("TradeTick", trade_tick, ("notional",), each(("price", "quantity"), PAIRS)),
    ("QuoteTick", quote_tick, ("mid_price", "spread", "spread_bps"), each(("bid_price", "ask_price"), PAIRS)),
    ("OrderBook", order_book,
     ("mid_price", "spread", *((side, {"depth": depth}) for side in ("bid_depth", "ask_depth") for depth in DEPTHS)),
     each(("bids", "asks"), BOOKS)),
    ("Bar", bar, ("range",), each(("high", "low"), PAIRS)),
    ("Bar", bar, ("body",), each(("open", "close"), PAIRS)),
    ("Order", order, ("remaining_quantity", "fill_percentage"), each(("quantity", "filled_quantity"), PAIRS)),
    ("Fill", fill, ("notional",), each(("price", "quantity"), PAIRS)),
    ("Fill", fill, ("net_value",), each(("price", "quantity", "commission"), NET_VALUES + PRODUCT_RESIDUES)),
    ("Position", position, ("total_pnl",), each(("realized_pnl", "unrealized_pnl"), PAIRS)),
    ("Position", position, ("notional",), each(("quantity", "avg_entry_price"), PAIRS)),
    ("Position", position, ("pnl_percentage",),
     each(("quantity", "avg_entry_price", "realized_pnl", "unrealized_pnl"), POSITIONS)),
    ("StrategyContext", vc.StrategyContext, ("total_unrealized_pnl", "total_realized_pnl"), [{"timestamp_ns": 0}]),
    ("TwapParams", twap, ("slice_quantity",),
     each(("total_quantity", "num_slices"), itertools.product(QUANTITIES, SLICES))),
    ("TwapParams", twap, ("slice_interval_secs",),
     each(("duration_secs", "num_slices"), itertools.product(DURATIONS, SLICES))),
    ("MarketConditions", market, ("mid_price", "spread_bps"), each(("bid", "ask"), PAIRS)),
    ("MarketConditions", market, ("book_imbalance",), each(("bid_size", "ask_size"), PAIRS)),
    ("LiveNode", live_node, ("daily_pnl",), each(("fills",), ((pnls,) for pnls in FILL_PNLS))),
    ("Greeks", vc.Greeks, ("__repr__",), list(GREEKS)),
)


def shown(result):
    """The result to the last bit: float.hex for a float, which also tells -0.0 from 0.0."""
    if isinstance(result, float):
        return result.hex()
    return repr(result)


def lines():
    for class_name, build, members, input_sets in FIGURES:
        for inputs in input_sets:
            for member in members:
                name, arguments = (member, {}) if isinstance(member, str) else member
                record = build(**inputs)
                result = getattr(record, name)(**arguments)
                described = ", ".join(f"{key}={value!r}" for key, value in {**inputs, **arguments}.items())
                yield f"{class_name}.{name}({described}) = {shown(result)}"


if __name__ == "__main__":
    try:
        for line in lines():
            print(line)
        sys.stdout.flush()
    except BrokenPipeError:
        # A reader that stops early (head) leaves nothing to flush at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
