"""A user's script written against the type stub: `mypy --strict` passes it, and it runs.

No network or database: records, enumerations, settings, the strategy context, an engine on
simulated time and a paper-trading node.
"""

from collections.abc import Sequence

import vaskor_core as vc


def best_prices(book: vc.OrderBook) -> tuple[float, float] | None:
    bid, ask = book.best_bid(), book.best_ask()
    if bid is None or ask is None:
        return None
    return bid.price, ask.price


def depth(levels: Sequence[vc.BookLevel]) -> float:
    return sum(level.size for level in levels)


def main() -> None:
    btc = vc.InstrumentId.parse("HYPERLIQUID:BTC.Perp")
    eth = vc.InstrumentId(vc.Venue.Hyperliquid, "ETH", vc.InstrumentType.Perp)
    symbol: str = btc.symbol
    venue: vc.Venue = eth.venue
    assert symbol == "BTC" and venue == vc.Venue.Hyperliquid and int(venue) == 0

    quote = vc.QuoteTick(btc, 50000, 1.5, 50010.0, 2.0, 1_700_000_000_000_000_000)
    spread: float = quote.spread_bps()
    bids = (vc.BookLevel(50000.0, 1.5), vc.BookLevel(49990.0, 3.0))  # any sequence goes in
    book = vc.OrderBook(btc, bids, [vc.BookLevel(50010.0, 2.0)], quote.timestamp_ns)
    levels: list[vc.BookLevel] = book.bids  # a list comes out
    assert best_prices(book) == (50000.0, 50010.0) and depth(levels) == 4.5 and spread > 0
    assert best_prices(vc.OrderBook(btc, [], [], 0)) is None
    mid = book.mid_price()
    assert mid is not None and mid == 50005.0

    order = vc.Order("o-1", btc, vc.OrderSide.Buy, vc.OrderType.Limit, 2.0, price=49000.0)
    assert order.state == vc.OrderState.New and not order.state.is_terminal()
    assert order.side.opposite() == vc.OrderSide.Sell
    limit: float | None = order.price
    assert limit == 49000.0

    context = vc.StrategyContext(quote.timestamp_ns)
    context.limit_order(btc, vc.OrderSide.Buy, 49900.0, 0.1, time_in_force=vc.TimeInForce.IOC)
    cloid: str = context.market_order(eth, vc.OrderSide.Sell, 1.0, reduce_only=True)
    requests: list[vc.OrderRequest] = context.drain_order_requests()
    assert cloid and [request.order_type == vc.OrderType.Limit for request in requests] == [True, False]
    position = context.get_position(btc)
    assert position is None or position.quantity >= 0.0

    # Settings records have writable fields; results have read-only ones.
    config = vc.EngineConfig(instance_id="typed", simulated_mode=True)
    config.max_events_per_tick = 50
    risk = vc.RiskConfig()
    risk.max_leverage = 3.0
    node_config = vc.LiveNodeConfig("paper", vc.Venue.Simulated, max_daily_loss=100.0)
    node_config.api_key = None
    twap = vc.TwapParams(btc, vc.OrderSide.Buy, 10.0, 600)
    twap.limit_price = 50100.0
    stress = vc.StressTestParams.flash_crash()
    stress.description = "flash crash, doubled"
    var = vc.VarResult(1.0, 0.01, 0.95, 1)
    components: dict[str, float] = var.component_var
    assert components == {} and twap.slice_quantity() == 1.0

    engine = vc.Engine(config)
    engine.start()
    engine.advance_time(quote.timestamp_ns)
    engine.on_quote(btc, 50000.0, 1.5, 50010.0, 2.0, quote.timestamp_ns)
    handled: int = engine.tick()
    assert handled == 0 and engine.state() == vc.EngineState.Running
    engine.stop()

    node = vc.LiveNode(node_config)
    node.connect()
    node.start_trading()
    order_id: str = node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Market, 0.1)
    node.on_fill(btc, vc.OrderSide.Buy, 50000.0, 0.1, realized_pnl=-150.0)
    try:
        node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Limit, 0.1, 49000.0)
    except RuntimeError as refusal:
        assert "Daily loss limit exceeded" in str(refusal)
    assert order_id and node.circuit_state() == vc.CircuitState.Closed

    client = vc.HyperliquidClient(testnet=True)
    assert client.is_testnet() and client.rest_url().startswith("https://")


if __name__ == "__main__":
    main()
