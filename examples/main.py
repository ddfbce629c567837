"""A short tour of vaskor_core: what a Python user gets from the module.

1. Records: an instrument, a quote, an order book and a position, with the figures they derive.
2. An engine on simulated time: a stream of trades moves the engine's clock, each second is
   ticked, and the trades roll up into one-minute bars that a small momentum rule turns into
   order requests.
3. A paper-trading node: a losing fill takes the day past the daily-loss limit and the next order
   is refused; connection errors open the circuit breaker, and once its recovery time has passed
   the node reconnects, and the trial calls that succeed close the breaker again.
4. A journal: the node's orders and fills go through TradeMonitor into PostgreSQL, and the
   per-coin P&L summary is read back. The database is the one that the environment variable
   VASKOR_EXAMPLE_DSN names, a connection string such as
   postgresql://user:password@127.0.0.1:5432/trading; the example creates the tables hl_orders
   and hl_fills there if they are missing and adds rows to them, so give it a database of its
   own. Without the variable, the node trades unjournalled and the example says how to run this
   part.

It needs only the installed module: `python main.py` runs it from any folder. In the source
tree, `make run` installs the module and runs it with a throwaway PostgreSQL server.
"""

import itertools
import os
import time
from collections.abc import Iterator

import vaskor_core as vc

NS_PER_SECOND = 1_000_000_000
START_NS = 1_700_000_040 * NS_PER_SECOND  # a whole minute
BTC = vc.InstrumentId.parse("HYPERLIQUID:BTC.Perp")


def records() -> None:
    print("== records (vaskor_core", vc.version() + ")")
    quote = vc.QuoteTick(BTC, 50000.0, 1.5, 50010.0, 2.0, START_NS)
    print(f"{BTC}: mid {quote.mid_price()}, spread {quote.spread_bps():.2f} bps")
    book = vc.OrderBook(BTC, [vc.BookLevel(50000.0, 1.5), vc.BookLevel(49990.0, 3.0)],
                        [vc.BookLevel(50010.0, 2.0), vc.BookLevel(50020.0, 0.5)], START_NS)
    best_bid, best_ask = book.best_bid(), book.best_ask()
    assert best_bid is not None and best_ask is not None  # the book has both sides
    print(f"book: best bid {best_bid.price}, best ask {best_ask.price}, "
          f"bid depth over 2 levels {book.bid_depth(2)}")
    position = vc.Position(BTC, vc.PositionSide.Long, 0.5, 48000.0, 0.0, 1000.0)
    print(f"position: {position.side} {position.quantity} at {position.avg_entry_price}, "
          f"notional {position.notional()}, P&L {position.pnl_percentage():.2f}%")


def synthetic_trades() -> Iterator[vc.TradeTick]:
    """Three minutes of trades, one every ten seconds: a rise, a dip, a recovery."""
    price = 50000.0
    for step in range(18):
        price += (40.0, -55.0, 30.0)[step // 6]
        side = vc.OrderSide.Buy if step % 3 else vc.OrderSide.Sell
        yield vc.TradeTick(BTC, price, 0.1 + 0.05 * (step % 4), side, START_NS + step * 10 * NS_PER_SECOND)


def engine_on_simulated_time() -> None:
    print("\n== engine on simulated time")
    engine = vc.Engine(vc.EngineConfig(instance_id="tour", simulated_mode=True))
    engine.start()
    engine.advance_time(START_NS)
    trades = list(synthetic_trades())
    ticks = 0
    for trade in trades:
        while engine.time_ns() < trade.timestamp_ns:  # tick every simulated second up to the trade
            engine.advance_time(engine.time_ns() + NS_PER_SECOND)
            engine.tick()
            ticks += 1
        engine.on_trade(trade.instrument_id, trade.price, trade.quantity, trade.side, trade.timestamp_ns)
    elapsed = (engine.time_ns() - START_NS) // NS_PER_SECOND
    print(f"{engine}: {len(trades)} trades over {elapsed} s of engine time, {ticks} ticks")

    # One bar per minute of engine time; a bullish bar asks for a buy at its close.
    context = vc.StrategyContext(engine.time_ns())
    for minute, group in itertools.groupby(trades, key=lambda t: t.timestamp_ns // (60 * NS_PER_SECOND)):
        minute_trades = list(group)
        prices = [t.price for t in minute_trades]
        bar = vc.Bar(BTC, prices[0], max(prices), min(prices), prices[-1], sum(t.quantity for t in minute_trades),
                     minute * 60 * NS_PER_SECOND)
        trend = "bullish" if bar.is_bullish() else "bearish"
        print(f"bar {time.strftime('%H:%M', time.gmtime(bar.timestamp_ns // NS_PER_SECOND))}: open {bar.open} high {bar.high} low {bar.low} close {bar.close} "
              f"volume {bar.volume:.2f} ({trend})")
        if bar.is_bullish():
            context.limit_order(BTC, vc.OrderSide.Buy, bar.close, 0.01)
    for request in context.drain_order_requests():
        print(f"order request: {request.side} {request.quantity} at {request.price} {request.time_in_force}")
    engine.stop()


class PaperDesk:
    """A paper-trading node whose orders and fills are journalled through TradeMonitor, when
    there is a journal."""

    def __init__(self, node: vc.LiveNode, journal: vc.TradeMonitor | None) -> None:
        self.node, self.journal = node, journal
        self.exchange_ids = itertools.count(1001)

    def trade(self, side: vc.OrderSide, quantity: float, price: float, realized_pnl: float) -> str:
        """Submits an order, fills it at `price` and reports the fill to the node and the journal."""
        cloid = self.node.submit_order(BTC, side, vc.OrderType.Limit, quantity, price)
        side_text = "buy" if side == vc.OrderSide.Buy else "sell"
        order_id = next(self.exchange_ids)
        if self.journal is not None:
            self.journal.record_order(cloid, "BTC", side_text, "limit", quantity, price=price)
            self.journal.update_order_status(cloid, "filled", order_id=order_id, filled_size=quantity,
                                             avg_fill_price=price)
            self.journal.record_fill(order_id, "BTC", side_text, price, quantity,
                                     round(price * quantity * 0.00035, 4), cloid=cloid)
        self.node.on_fill(BTC, side, price, quantity, realized_pnl)
        print(f"{cloid}: {side_text} {quantity} BTC at {price}, realized {realized_pnl:+.2f}")
        return cloid

    def try_order(self) -> None:
        try:
            self.node.submit_order(BTC, vc.OrderSide.Buy, vc.OrderType.Limit, 0.1, 37000.0)
        except RuntimeError as refusal:
            print(f"order refused: {refusal}")


def paper_trading(journal: vc.TradeMonitor | None) -> None:
    print("\n== paper-trading node")
    config = vc.LiveNodeConfig("paper", vc.Venue.Simulated, max_daily_loss=5000.0, circuit_breaker_threshold=3,
                               circuit_breaker_recovery_ms=200)
    desk = PaperDesk(vc.LiveNode(config), journal)
    node = desk.node
    node.connect()
    node.start_trading()
    print(node)

    desk.trade(vc.OrderSide.Buy, 0.5, 50000.0, 0.0)
    desk.trade(vc.OrderSide.Sell, 0.5, 38000.0, -6000.0)
    print(f"daily P&L {node.daily_pnl()}, ready: {node.is_ready()}")
    desk.try_order()

    node.reset_daily_stats()  # a new trading day
    for attempt in range(1, 4):
        node.on_connection_error(f"connection reset ({attempt})")
    print(f"after {node.connection_errors()} connection errors: {node}")
    try:
        node.connect()
    except RuntimeError as refusal:
        print(f"reconnect refused: {refusal}")
    time.sleep(0.25)  # past the 200 ms recovery time
    print(f"after the recovery time the circuit is {node.circuit_state()}")
    node.connect()  # trial call 1, a success
    node.start_trading()  # trial call 2
    desk.trade(vc.OrderSide.Buy, 0.5, 38000.0, 0.0)  # trial call 3; its order and fill are successes 2 and 3
    print(f"trading again: {node}")
    desk.trade(vc.OrderSide.Sell, 0.5, 39000.0, 500.0)
    print(f"daily P&L {node.daily_pnl()}, orders {node.total_orders()}, fills {node.total_fills()}")


def journal_summary(journal: vc.TradeMonitor) -> None:
    print("\n== journal")
    for order in journal.get_orders(coin="BTC", limit=4):
        print(f"{order.cloid}: {order.side} {order.size} {order.status} at {order.avg_fill_price}")
    for pnl in journal.get_pnl_summary(coin="BTC"):
        print(pnl)


def main() -> None:
    records()
    engine_on_simulated_time()
    dsn = os.environ.get("VASKOR_EXAMPLE_DSN")  # never printed: it may hold a password
    if not dsn:
        paper_trading(None)
        print("\n== journal")
        print("skipped: set VASKOR_EXAMPLE_DSN to a PostgreSQL connection string, such as\n"
              "  VASKOR_EXAMPLE_DSN=postgresql://user:password@127.0.0.1:5432/trading python main.py\n"
              "to journal the node's orders and fills there with TradeMonitor (it adds the tables\n"
              "hl_orders and hl_fills); in the source tree, `make run` starts a throwaway server for it.")
        return
    journal = vc.TradeMonitor(dsn)
    paper_trading(journal)
    journal_summary(journal)


if __name__ == "__main__":
    main()
