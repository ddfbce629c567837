"""Reading and building QuoteTick against a __slots__ class, a frozen dataclass and a msgspec
Struct of the same fields, in one run: one number field, four number fields, instrument_id
and a TradeTick's side (both new objects on every read), the constructor from floats, from
ints and from keywords, and the bytes a record takes (tracemalloc over a million records)."""

import gc
import tracemalloc

import msgspec
import vaskor_core as vc
from bench_domain import FrozenQuote, SlotsQuote  # the same baselines as the other record rows
from harness import ns_per_op, report


class StructQuote(msgspec.Struct, frozen=True):
    instrument_id: object
    bid_price: float
    bid_size: float
    ask_price: float
    ask_size: float
    timestamp_ns: int


class SlotsTrade:
    __slots__ = ("instrument_id", "price", "quantity", "side", "timestamp_ns")

    def __init__(self, instrument_id, price, quantity, side, timestamp_ns):
        self.instrument_id, self.price, self.quantity = instrument_id, price, quantity
        self.side, self.timestamp_ns = side, timestamp_ns


BASELINES = {"__slots__": SlotsQuote, "frozen dataclass": FrozenQuote, "msgspec Struct": StructQuote}
FLOATS = "100.5, 1.25, 101.5, 2.5, 1700000000000000000"
INTS = "100, 1, 101, 2, 1700000000000000000"
KEYWORDS = "bid_price=100.5, bid_size=1.25, ask_price=101.5, ask_size=2.5, timestamp_ns=1700000000000000000"
COUNT = 1_000_000


def bytes_per_record(make):
    # The prices differ per record, as they would in a feed: no float is shared between them.
    gc.collect()
    tracemalloc.start()
    kept = [make(100.0 + i * 0.25, 1.0 + i, 101.0 + i * 0.25, 2.0 + i, 1_700_000_000_000_000_000 + i)
            for i in range(COUNT)]
    used = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    del kept
    return (used - COUNT * 8) / COUNT  # less the list's pointers


def main():
    btc = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
    g = {"vc": vc, "btc": btc, **{cls.__name__: cls for cls in BASELINES.values()}}
    g["quote"] = vc.QuoteTick(btc, 100.5, 1.25, 101.5, 2.5, 1)
    for label, cls in BASELINES.items():
        g[cls.__name__.lower()] = cls(btc, 100.5, 1.25, 101.5, 2.5, 1)
    g["trade"] = vc.TradeTick(btc, 100.5, 1.25, vc.OrderSide.Buy, 1)
    g["slots_trade"] = SlotsTrade(btc, 100.5, 1.25, vc.OrderSide.Buy, 1)
    t = lambda stmt: ns_per_op(stmt, number=200_000, globals=g)

    def against(stmt):
        return [(label, t(stmt.replace("quote", cls.__name__.lower())))
                for label, cls in BASELINES.items()]

    def built(args):
        return [(label, t(f"{cls.__name__}(btc, {args})")) for label, cls in BASELINES.items()]

    four = "quote.bid_price; quote.bid_size; quote.ask_price; quote.ask_size"
    report("Record reads", [
        ("quote.bid_price", t("quote.bid_price"), against("quote.bid_price")),
        ("four number fields", t(four), against(four)),
        ("quote.instrument_id (a new object)", t("quote.instrument_id"), against("quote.instrument_id")),
        ("trade.side (a new object)", t("trade.side"), [("__slots__", t("slots_trade.side"))]),
    ])
    report("Record constructors", [
        ("QuoteTick(...) from floats", t(f"vc.QuoteTick(btc, {FLOATS})"), built(FLOATS)),
        ("QuoteTick(...) from ints", t(f"vc.QuoteTick(btc, {INTS})"), built(INTS)),
        ("QuoteTick(...) from keywords", t(f"vc.QuoteTick(instrument_id=btc, {KEYWORDS})"),
         [(label, t(f"{cls.__name__}(instrument_id=btc, {KEYWORDS})")) for label, cls in BASELINES.items()]),
    ])
    ours = bytes_per_record(lambda *args: vc.QuoteTick(btc, *args))
    print("Bytes per record (tracemalloc, a million QuoteTicks with their number objects)")
    parts = [f"  {'QuoteTick':<40} {ours:8.1f} B"]
    for label, cls in BASELINES.items():
        theirs = bytes_per_record(lambda *args, cls=cls: cls(btc, *args))
        parts.append(f"{label}: {theirs:8.1f} B (x{theirs / ours:5.2f})")
    print(" | ".join(parts))


if __name__ == "__main__":
    main()
