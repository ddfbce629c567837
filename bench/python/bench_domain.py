"""Domain classes against pure-Python equivalents, in one run: enumeration comparison and
OrderSide.opposite() (enum.Enum, enum.IntEnum); construction of Bar and QuoteTick, a field
read, QuoteTick.spread_bps(), OrderBook.mid_price() and InstrumentId.parse (a __slots__
class and a frozen dataclass); an OrderBook of 20 levels a side built from BookLevel lists and
its first bid's price read (book.bids copies every level); StrategyContext.limit_order + drain
and a setter."""

import dataclasses
import enum

import vaskor_core as vc
from harness import ns_per_op, report


# ---- enumerations


class PySide(enum.Enum):
    Buy = 0
    Sell = 1

    def opposite(self):
        return PySide.Sell if self is PySide.Buy else PySide.Buy


class PyIntSide(enum.IntEnum):
    Buy = 0
    Sell = 1

    def opposite(self):
        return PyIntSide(self ^ 1)


# ---- records


class SlotsId:
    __slots__ = ("venue", "symbol", "instrument_type")

    def __init__(self, venue, symbol, instrument_type):
        self.venue, self.symbol, self.instrument_type = venue, symbol, instrument_type

    @staticmethod
    def parse(text):
        venue, sep, rest = text.partition(":")
        if not sep or venue not in VENUES:
            raise ValueError(f"Invalid instrument ID: {text}")
        symbol, sep, kind = rest.partition(".")
        if not sep or kind not in KINDS:
            raise ValueError(f"Invalid instrument ID: {text}")
        return SlotsId(VENUES[venue], symbol, KINDS[kind])


VENUES = {f: i for i, names in enumerate([("hyperliquid", "Hyperliquid", "HYPERLIQUID")]) for f in names}
KINDS = {f: i for i, names in enumerate([("perp", "Perp", "PERP"), ("spot", "Spot", "SPOT")]) for f in names}


class SlotsQuote:
    __slots__ = ("instrument_id", "bid_price", "bid_size", "ask_price", "ask_size", "timestamp_ns")

    def __init__(self, instrument_id, bid_price, bid_size, ask_price, ask_size, timestamp_ns):
        self.instrument_id = instrument_id
        self.bid_price, self.bid_size = bid_price, bid_size
        self.ask_price, self.ask_size = ask_price, ask_size
        self.timestamp_ns = timestamp_ns

    def spread_bps(self):
        return (self.ask_price - self.bid_price) / ((self.ask_price + self.bid_price) * 0.5) * 10000


@dataclasses.dataclass(frozen=True, slots=True)
class FrozenQuote:
    instrument_id: object
    bid_price: float
    bid_size: float
    ask_price: float
    ask_size: float
    timestamp_ns: int

    def spread_bps(self):
        return (self.ask_price - self.bid_price) / ((self.ask_price + self.bid_price) * 0.5) * 10000


class SlotsBar:
    __slots__ = ("instrument_id", "open", "high", "low", "close", "volume", "timestamp_ns")

    def __init__(self, instrument_id, open, high, low, close, volume, timestamp_ns):
        self.instrument_id, self.open, self.high, self.low = instrument_id, open, high, low
        self.close, self.volume, self.timestamp_ns = close, volume, timestamp_ns


@dataclasses.dataclass(frozen=True, slots=True)
class FrozenBar:
    instrument_id: object
    open: float
    high: float
    low: float
    close: float
    volume: float
    timestamp_ns: int


class SlotsBook:
    __slots__ = ("instrument_id", "bids", "asks", "timestamp_ns")

    def __init__(self, instrument_id, bids, asks, timestamp_ns):
        self.instrument_id, self.bids, self.asks, self.timestamp_ns = instrument_id, bids, asks, timestamp_ns

    def mid_price(self):
        if not self.bids or not self.asks:
            return None
        return (self.bids[0][0] + self.asks[0][0]) * 0.5


class SlotsLevel:
    __slots__ = ("price", "size")

    def __init__(self, price, size):
        self.price, self.size = price, size


@dataclasses.dataclass(frozen=True, slots=True)
class FrozenBook:
    instrument_id: object
    bids: tuple
    asks: tuple
    timestamp_ns: int

    def mid_price(self):
        if not self.bids or not self.asks:
            return None
        return (self.bids[0][0] + self.asks[0][0]) * 0.5


# ---- strategy context


class PyContext:
    __slots__ = ("order_requests", "timestamp_ns")

    def __init__(self, timestamp_ns):
        self.order_requests, self.timestamp_ns = [], timestamp_ns

    def limit_order(self, instrument_id, side, price, quantity, time_in_force=0, reduce_only=False):
        order_id = format(len(self.order_requests) ^ self.timestamp_ns, "016x")
        self.order_requests.append(SlotsRequest(instrument_id, side, 1, price, quantity, time_in_force, reduce_only))
        return order_id

    def drain_order_requests(self):
        drained, self.order_requests = self.order_requests, []
        return drained


class SlotsRequest:
    __slots__ = ("instrument_id", "side", "order_type", "price", "quantity", "time_in_force", "reduce_only")

    def __init__(self, *values):
        (self.instrument_id, self.side, self.order_type, self.price, self.quantity, self.time_in_force,
         self.reduce_only) = values


class SlotsTwap:
    __slots__ = ("total_quantity",)

    def __init__(self):
        self.total_quantity = 1.0


def main():
    g = dict(globals())
    btc = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
    g.update(btc=btc, py_id=SlotsId(0, "BTC", 0), buy=vc.OrderSide.Buy, sell=vc.OrderSide.Sell,
             py_buy=PySide.Buy, py_sell=PySide.Sell, int_buy=PyIntSide.Buy, int_sell=PyIntSide.Sell)
    g.update(quote=vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 1), slots_quote=SlotsQuote(None, 100.0, 1.0, 101.0, 2.0, 1),
             frozen_quote=FrozenQuote(None, 100.0, 1.0, 101.0, 2.0, 1))
    g.update(book=vc.OrderBook(btc, [vc.BookLevel(100.0, 1.0)], [vc.BookLevel(101.0, 1.0)], 1),
             slots_book=SlotsBook(None, [(100.0, 1.0)], [(101.0, 1.0)], 1),
             frozen_book=FrozenBook(None, ((100.0, 1.0),), ((101.0, 1.0),), 1))
    # A book of 20 levels a side: the module copies each level in, and `bids` copies them out.
    levels = [(100.0 - i * 0.5, 1.0 + i, 101.0 + i * 0.5, 1.0 + i) for i in range(20)]
    bids20, asks20 = [vc.BookLevel(b, s) for b, s, _, _ in levels], [vc.BookLevel(a, s) for _, _, a, s in levels]
    py_bids20, py_asks20 = [SlotsLevel(b, s) for b, s, _, _ in levels], [SlotsLevel(a, s) for _, _, a, s in levels]
    g.update(bids20=bids20, asks20=asks20, book20=vc.OrderBook(btc, bids20, asks20, 1),
             py_bids20=py_bids20, py_asks20=py_asks20,
             slots_book20=SlotsBook(None, list(py_bids20), list(py_asks20), 1))
    g.update(ctx=vc.StrategyContext(1000), py_ctx=PyContext(1000), gtc=vc.TimeInForce.GTC,
             twap=vc.TwapParams(btc, vc.OrderSide.Buy, 1.0, 60), slots_twap=SlotsTwap())

    t = lambda stmt: ns_per_op(stmt, globals=g)
    report("Enumerations", [
        ("buy == sell", t("buy == sell"), [("Enum", t("py_buy == py_sell")), ("IntEnum", t("int_buy == int_sell"))]),
        ("sell == 1", t("sell == 1"), [("IntEnum", t("int_sell == 1"))]),
        ("OrderSide.Buy.opposite()", t("buy.opposite()"),
         [("Enum", t("py_buy.opposite()")), ("IntEnum", t("int_buy.opposite()"))]),
    ])
    report("Records", [
        ("Bar(...)", t("vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 1)"),
         [("__slots__", t("SlotsBar(py_id, 1.0, 2.0, 0.5, 1.5, 10.0, 1)")),
          ("frozen dataclass", t("FrozenBar(py_id, 1.0, 2.0, 0.5, 1.5, 10.0, 1)"))]),
        ("QuoteTick(...)", t("vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 1)"),
         [("__slots__", t("SlotsQuote(py_id, 100.0, 1.0, 101.0, 2.0, 1)")),
          ("frozen dataclass", t("FrozenQuote(py_id, 100.0, 1.0, 101.0, 2.0, 1)"))]),
        ("quote.bid_price", t("quote.bid_price"),
         [("__slots__", t("slots_quote.bid_price")), ("frozen dataclass", t("frozen_quote.bid_price"))]),
        ("quote.spread_bps()", t("quote.spread_bps()"),
         [("__slots__", t("slots_quote.spread_bps()")), ("frozen dataclass", t("frozen_quote.spread_bps()"))]),
        ("book.mid_price()", t("book.mid_price()"),
         [("__slots__", t("slots_book.mid_price()")), ("frozen dataclass", t("frozen_book.mid_price()"))]),
        ("InstrumentId.parse", t("vc.InstrumentId.parse('HYPERLIQUID:BTC.Perp')"),
         [("__slots__", t("SlotsId.parse('HYPERLIQUID:BTC.Perp')"))]),
        ("OrderBook(...), 20+20 levels", t("vc.OrderBook(btc, bids20, asks20, 1)"),
         [("__slots__, lists copied", t("SlotsBook(py_id, list(py_bids20), list(py_asks20), 1)"))]),
        ("book.bids[0].price, 20 levels", t("book20.bids[0].price"),
         [("__slots__, list copied", t("list(slots_book20.bids)[0].price"))]),
    ])
    per_order = "ctx.limit_order(btc, buy, 100.0, 1.0)\nif len_pending[0] == 100: ctx.drain_order_requests()"
    g["len_pending"] = [0]
    ours = t("ctx.limit_order(btc, buy, 100.0, 1.0); ctx.drain_order_requests()")
    theirs = t("py_ctx.limit_order(py_id, 0, 100.0, 1.0); py_ctx.drain_order_requests()")
    report("Strategy context and setters", [
        ("limit_order + drain", ours, [("pure Python", theirs)]),
        ("twap.total_quantity = 2.0", t("twap.total_quantity = 2.0"), [("__slots__", t("slots_twap.total_quantity = 2.0"))]),
    ])


if __name__ == "__main__":
    main()
