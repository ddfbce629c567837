"""InstrumentId text forms and parsing; ticks, levels, books and bars."""

import math

import pytest


@pytest.mark.parametrize("text,venue,symbol,kind", [
    ("hyperliquid:BTC.perp", "Hyperliquid", "BTC", "Perp"),
    ("Hyperliquid:BTC.Perp", "Hyperliquid", "BTC", "Perp"),
    ("HYPERLIQUID:BTC.PERP", "Hyperliquid", "BTC", "Perp"),
    ("SIMULATED:.Spot", "Simulated", "", "Spot"),
    ("LIGHTER:ETH:USD.Spot", "Lighter", "ETH:USD", "Spot"),
    ("polymarket:X.spot", "Polymarket", "X", "Spot"),
    ("HYPERLIQUID: BTC .Perp", "Hyperliquid", " BTC ", "Perp"),
])
def test_parse_accepts(vc, text, venue, symbol, kind):
    parsed = vc.InstrumentId.parse(text)
    assert parsed.venue == getattr(vc.Venue, venue)
    assert parsed.symbol == symbol
    assert parsed.instrument_type == getattr(vc.InstrumentType, kind)


@pytest.mark.parametrize("text", [
    "HyperLiquid:BTC.Perp", "HYPERLIQUID:BTC.pERP", "hyperliquid:BTC.SPot", "POLYMARKET:A.B.Perp",
    "HYPERLIQUID:BTC", "BTC.Perp", "", "HYPERLIQUID:BTC.Perp ", " HYPERLIQUID:BTC.Perp",
    "HYPERLIQUID:BTC.Perpx", "HYPER\x00LIQUID:BTC.Perp", "HYPERLIQUID:BTC.Perp\x00",
])
def test_parse_refuses_with_the_whole_input(vc, text):
    with pytest.raises(ValueError) as info:
        vc.InstrumentId.parse(text)
    assert str(info.value) == f"Invalid instrument ID: {text}"


def test_text_forms_and_identity(vc, btc):
    assert str(btc) == "HYPERLIQUID:BTC.Perp"
    assert repr(btc) == "InstrumentId(HYPERLIQUID:BTC.Perp)"
    dotted = vc.InstrumentId(vc.Venue.Polymarket, "A.B", vc.InstrumentType.Perp)
    assert str(dotted) == "POLYMARKET:A.B.Perp"
    twin = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
    assert twin != btc and hash(twin) != hash(btc) and str(twin) == str(btc)
    assert str(btc.parse("hyperliquid:BTC.perp")) == "HYPERLIQUID:BTC.Perp"
    assert vc.InstrumentId.parse(s="SIMULATED:X.Spot").symbol == "X"
    assert vc.InstrumentId(vc.Venue.Lighter, "a\x00b", vc.InstrumentType.Spot).symbol == "a\x00b"


def test_quote_tick(vc, btc):
    quote = vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 5)
    assert (quote.mid_price(), quote.spread()) == (100.5, 1.0)
    assert quote.spread_bps() == pytest.approx(99.50248756218905, abs=0)
    assert math.isnan(vc.QuoteTick(btc, 0.0, 1.0, 0.0, 1.0, 0).spread_bps())
    assert vc.QuoteTick(btc, 0.0, 1.0, 1.0, 1.0, 0).spread_bps() == 20000.0
    assert vc.QuoteTick(btc, -1.0, 1.0, 1.0, 1.0, 0).spread_bps() == math.inf
    assert math.isnan(vc.QuoteTick(btc, math.nan, 1.0, 1.0, 1.0, 0).spread())


def test_trade_tick_and_bar(vc, btc):
    trade = vc.TradeTick(btc, 100.0, 0.5, vc.OrderSide.Sell, 2**64 - 1)
    assert trade.notional() == 50.0 and trade.timestamp_ns == 2**64 - 1
    assert trade.side == vc.OrderSide.Sell and trade.side is not vc.OrderSide.Sell
    flat = vc.Bar(btc, 10.0, 9.0, 11.0, 10.0, 0.0, 0)
    assert flat.body() == 0.0 and flat.range() == -2.0
    assert not flat.is_bullish() and not flat.is_bearish()
    up = vc.Bar(btc, 10.0, 12.0, 9.0, 11.0, 1.0, 0)
    assert up.is_bullish() and not up.is_bearish() and up.body() == 1.0
    nan_bar = vc.Bar(btc, math.nan, 1.0, 1.0, 1.0, 1.0, 0)
    assert not nan_bar.is_bullish() and not nan_bar.is_bearish()
    with pytest.raises(OverflowError):
        vc.Bar(btc, 1.0, 1.0, 1.0, 1.0, 1.0, -1)


def test_order_book_uses_first_levels_as_best(vc, btc):
    L = vc.BookLevel
    book = vc.OrderBook(btc, [L(99.0, 1.0), L(100.0, 2.0)], [], 0)
    best = book.best_bid()
    assert (best.price, best.size) == (99.0, 1.0)
    assert book.best_bid() is not best
    assert book.best_ask() is None and book.mid_price() is None and book.spread() is None
    assert book.bid_depth(10) == 3.0 and book.bid_depth(1) == 1.0
    for depth in (book.bid_depth(0), book.ask_depth(5)):
        assert depth == 0.0 and math.copysign(1.0, depth) == -1.0
    crossed = vc.OrderBook(btc, [L(101.0, 1.0)], [L(100.0, 1.0)], 0)
    assert crossed.spread() == -1.0 and crossed.mid_price() == 100.5
    with pytest.raises(OverflowError):
        book.bid_depth(-1)
    with pytest.raises(TypeError, match="^argument 'depth': "):
        book.ask_depth(1.5)


def test_order_book_lists_are_fresh_copies(vc, btc):
    source = [vc.BookLevel(1.0, 2.0)]
    book = vc.OrderBook(btc, source, [], 0)
    source.append(vc.BookLevel(3.0, 4.0))
    first, second = book.bids, book.bids
    assert first is not second and first[0] is not second[0]
    first.append(vc.BookLevel(9.0, 9.0))
    assert len(book.bids) == 1 and book.asks == []
    assert book.instrument_id is not book.instrument_id


def test_records_are_read_only(vc, btc):
    trade = vc.TradeTick(btc, 1.0, 1.0, vc.OrderSide.Buy, 0)
    for name in ("price", "instrument_id", "side"):
        with pytest.raises(AttributeError):
            setattr(trade, name, None)
        with pytest.raises(AttributeError):
            delattr(trade, name)
    assert vc.Bar.close.__doc__ == ""
