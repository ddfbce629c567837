"""What an installed vaskor_core must do on a machine with nothing else: `make portable` runs it
in a clean Debian root after installing the wheel or the sdist. It needs no network and no
database, and fails with an AssertionError or the module's own exception."""

import vaskor_core as vc

NS = 1_000_000_000
START_NS = 1_700_000_040 * NS

# Import: the module and its version.
print("vaskor_core", vc.version(), "from", vc.__file__)
assert vc.version().count(".") == 2

# Records and what they derive.
btc = vc.InstrumentId.parse("HYPERLIQUID:BTC.Perp")
assert str(btc) == "HYPERLIQUID:BTC.Perp"
quote = vc.QuoteTick(btc, 50000.0, 1.5, 50010.0, 2.0, START_NS)
assert quote.mid_price() == 50005.0 and round(quote.spread_bps(), 2) == 2.0
book = vc.OrderBook(btc, [vc.BookLevel(50000.0, 1.5), vc.BookLevel(49990.0, 3.0)], [vc.BookLevel(50010.0, 2.0)],
                    START_NS)
assert book.bid_depth(2) == 4.5

# The engine on simulated time: its clock moves only when told to.
engine = vc.Engine(vc.EngineConfig(instance_id="smoke", simulated_mode=True))
engine.start()
engine.advance_time(START_NS)
engine.on_trade(btc, 50001.0, 0.2, vc.OrderSide.Buy, START_NS)
engine.advance_time(START_NS + NS)
assert engine.tick() == 0 and engine.time_ns() == START_NS + NS
engine.stop()

# A paper LiveNode refuses orders once the day's loss passes its limit.
node = vc.LiveNode(vc.LiveNodeConfig("paper", vc.Venue.Simulated, max_daily_loss=5000.0))
node.connect()
node.start_trading()
node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Limit, 0.1, 43000.0)
node.on_fill(btc, vc.OrderSide.Sell, 44000.0, 1.0, realized_pnl=-6000.0)
try:
    node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Limit, 0.1, 43000.0)
except RuntimeError as refusal:
    assert str(refusal) == "Daily loss limit exceeded: -6000 < -5000", refusal
else:
    raise AssertionError("the order past the loss limit was accepted")

# A store whose database cannot be reached fails with the store's own text (libpq inside).
try:
    vc.TradeMonitor("postgresql://postgres@127.0.0.1:1/trading")
except RuntimeError as failure:
    assert str(failure) == "TradeMonitor::new: failed to connect to database", failure
else:
    raise AssertionError("a store connected to a port nothing listens on")

print("smoke: import, records, engine, paper node and store error as expected")
