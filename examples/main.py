"""A short tour of vaskor_core: the module, its enumerations and a few domain records."""

import vaskor_core as vc


def main() -> None:
    print("vaskor_core", vc.version())
    print("sides:", vc.OrderSide.Buy, vc.OrderSide.Sell, "opposite of Buy:", vc.OrderSide.Buy.opposite())
    print("order states:", vc.OrderState.New, vc.OrderState.Filled, "terminal:", vc.OrderState.Filled.is_terminal())

    btc = vc.InstrumentId.parse("HYPERLIQUID:BTC.Perp")
    quote = vc.QuoteTick(btc, 50000.0, 1.5, 50010.0, 2.0, 1_700_000_000_000_000_000)
    print(f"{btc}: mid {quote.mid_price()} spread {quote.spread_bps():.3f} bps")

    book = vc.OrderBook(btc, [vc.BookLevel(50000.0, 1.5), vc.BookLevel(49990.0, 3.0)],
                        [vc.BookLevel(50010.0, 2.0)], quote.timestamp_ns)
    print("book mid", book.mid_price(), "bid depth(2)", book.bid_depth(2))

    ctx = vc.StrategyContext(quote.timestamp_ns)
    ctx.limit_order(btc, vc.OrderSide.Buy, 49995.0, 0.1)
    ctx.market_order(btc, vc.OrderSide.Sell, 0.05)
    for request in ctx.drain_order_requests():
        print("queued:", request.side, request.order_type, request.price, request.quantity, request.time_in_force)

    print(vc.StressTestParams.flash_crash().description)
    print(vc.RiskReport(quote.timestamp_ns).summary())

    # An engine on simulated time: start, feed a trade, move the clock, tick.
    engine = vc.Engine(vc.EngineConfig(instance_id="example", simulated_mode=True))
    engine.start()
    engine.on_trade(btc, 50001.0, 0.2, vc.OrderSide.Buy, quote.timestamp_ns)
    engine.advance_time(quote.timestamp_ns)
    engine.tick()
    print(engine, "time", engine.time_ns())

    # A paper-trading node: orders flow only once connected and trading.
    node = vc.LiveNode(vc.LiveNodeConfig("paper", vc.Venue.Simulated))
    node.connect()
    node.start_trading()
    print("order", node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Limit, 0.01, 50000.0))
    print(node)


if __name__ == "__main__":
    main()
