"""Orders, fills, positions and the strategy context."""

import math

import pytest


def make_order(vc, btc, **kw):
    args = dict(order_id="o-1", instrument_id=btc, side=vc.OrderSide.Buy, order_type=vc.OrderType.Limit,
                quantity=10.0)
    args.update(kw)
    return vc.Order(**args)


def test_order_defaults_and_derived_values(vc, btc):
    order = make_order(vc, btc)
    assert (order.price, order.filled_quantity, order.state, order.created_ns) == (None, 0.0, vc.OrderState.New, 0)
    assert order.remaining_quantity() == 10.0 and order.fill_percentage() == 0.0
    partly = make_order(vc, btc, filled_quantity=2.5, price=101.5)
    assert partly.fill_percentage() == 25.0 and partly.price == 101.5
    over = make_order(vc, btc, filled_quantity=15.0)
    assert over.fill_percentage() == 150.0 and over.remaining_quantity() == -5.0
    for quantity in (0.0, -0.0):
        assert make_order(vc, btc, quantity=quantity, filled_quantity=3.0).fill_percentage() == 0.0
    assert math.isnan(make_order(vc, btc, quantity=math.nan).fill_percentage())


def test_order_state_predicates(vc, btc):
    for name in ["New", "Submitted", "Accepted", "PartiallyFilled", "Filled", "PendingCancel", "Canceled",
                 "Rejected", "Expired"]:
        order = make_order(vc, btc, state=getattr(vc.OrderState, name))
        assert order.is_active() is (name in {"Submitted", "Accepted", "PartiallyFilled"}), name
        assert order.is_filled() is (name == "Filled"), name


def test_order_argument_errors(vc, btc):
    with pytest.raises(TypeError, match=r"^argument 'filled_quantity': "):
        make_order(vc, btc, filled_quantity=None)
    with pytest.raises(OverflowError) as info:
        make_order(vc, btc, created_ns=-1)
    assert "created_ns" not in str(info.value)


def test_fill_and_position(vc, btc):
    fill = vc.Fill("f", "o", btc, vc.OrderSide.Buy, 100.0, 2.0, 0.5, True, 7)
    assert (fill.notional(), fill.net_value()) == (200.0, 199.5)
    assert vc.Fill("f", "o", btc, vc.OrderSide.Buy, 100.0, 2.0, -0.5, False, 7).net_value() == 200.5
    pos = vc.Position(btc, vc.PositionSide.Long, 2.0, 50.0, 5.0, 5.0)
    assert (pos.total_pnl(), pos.notional(), pos.pnl_percentage()) == (10.0, 100.0, 10.0)
    assert pos.is_long() and not pos.is_flat() and not pos.is_short()
    empty = vc.Position(btc, vc.PositionSide.Long, 0.0, 50.0, 5.0, 5.0)
    assert empty.pnl_percentage() == 0.0 and empty.is_long()
    assert pos.instrument_id is not pos.instrument_id and pos.side == vc.PositionSide.Long


def test_order_ids_xor_the_queue_length(vc, btc):
    ctx = vc.StrategyContext(1000)
    ids = [ctx.market_order(btc, vc.OrderSide.Buy, 1.0) if i % 2 else
           ctx.limit_order(btc, vc.OrderSide.Sell, 1.0, 1.0) for i in range(9)]
    assert ids[:3] == ["00000000000003e8", "00000000000003e9", "00000000000003ea"]
    assert ids[8] == "00000000000003e0"
    ctx.cancel_order("x")
    ctx.subscribe_book(btc)
    assert len(ctx.drain_order_requests()) == 9
    assert ctx.limit_order(btc, vc.OrderSide.Buy, 1.0, 1.0) == "00000000000003e8"
    assert vc.StrategyContext(0).market_order(btc, vc.OrderSide.Buy, 1.0) == "0" * 16
    assert vc.StrategyContext(2**64 - 1).market_order(btc, vc.OrderSide.Buy, 1.0) == "f" * 16


def test_queued_requests_and_drain(vc, btc):
    ctx = vc.StrategyContext(5)
    assert ctx.drain_order_requests() == []
    ctx.market_order(btc, vc.OrderSide.Buy, 2.0, reduce_only=True)
    ctx.limit_order(btc, vc.OrderSide.Sell, 101.0, 3.0, time_in_force=vc.TimeInForce.FOK)
    ctx.limit_order(btc, vc.OrderSide.Sell, 102.0, 4.0)
    assert ctx.cancel_order("abc") is None and ctx.subscribe_trades(btc) is None
    market, limit, default_limit = ctx.drain_order_requests()
    assert (market.order_type, market.price, market.time_in_force, market.reduce_only) == (
        vc.OrderType.Market, None, vc.TimeInForce.IOC, True)
    assert (limit.order_type, limit.price, limit.quantity, limit.time_in_force) == (
        vc.OrderType.Limit, 101.0, 3.0, vc.TimeInForce.FOK)
    assert default_limit.time_in_force == vc.TimeInForce.GTC and not default_limit.reduce_only
    assert str(market.instrument_id) == "HYPERLIQUID:BTC.Perp"
    assert ctx.drain_order_requests() == []


def test_empty_maps_answer_every_query(vc, btc):
    ctx = vc.StrategyContext(1)
    assert ctx.get_position(btc) is None and ctx.get_order("x") is None and not ctx.has_position(btc)
    assert ctx.active_orders() == [] and ctx.open_positions() == []
    for total in (ctx.total_realized_pnl(), ctx.total_unrealized_pnl()):
        assert total == 0.0 and math.copysign(1.0, total) == -1.0
    assert ctx.cancel_all_orders(btc) is None
    with pytest.raises(OverflowError):
        ctx.subscribe_book(btc, -1)
    with pytest.raises(TypeError, match=r"^argument 'order_id'"):
        ctx.get_order(5)
    ctx.subscribe_book(btc, 0)
    ctx.subscribe_quotes(btc)
    assert ctx.timestamp_ns == 1
    with pytest.raises(AttributeError):
        ctx.timestamp_ns = 2
