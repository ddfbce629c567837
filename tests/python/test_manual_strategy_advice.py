"""The manual's advice on strategy contexts, run as the pages write it on what a trader meets:
the engine guide's loop on many batches that share time stamps while fills move the node across
its loss limit, its requests for a trader, and the troubleshooting page's way out of "Already
borrowed" with another thread calling the same context."""

import threading

import pytest

from manual_recipes import definitions

ENGINE_GUIDE = "docs/guides/engine.md"
T0 = 1_700_000_000_000_000_000


def trading_node(vc, name):
    node = vc.LiveNode(vc.LiveNodeConfig(name, vc.Venue.Simulated, max_daily_loss=5000.0))
    node.connect()
    node.start_trading()
    return node


def test_every_order_of_batches_sharing_time_stamps_keeps_its_own_outcome(vc, btc, capsys):
    node, outcomes = trading_node(vc, "keys"), {}
    execute = definitions(ENGINE_GUIDE, "execute", vc=vc, btc=btc, node=node, outcomes=outcomes)["execute"]
    fills = []
    queued = []
    for batch in range(600):
        # A loss past the limit and back, every few batches, so some batches are refused.
        if batch % 6 in (2, 4):
            fills.append(-6000.0 if batch % 6 == 2 else 6000.0)
            node.on_fill(btc, vc.OrderSide.Sell, 50_000.0, 1.0, realized_pnl=fills[-1])
        # Three nearby time stamps, some repeated and some earlier: contexts give the same ids.
        context = vc.StrategyContext(T0 + (batch * 7) % 3)
        ids = [context.limit_order(btc, vc.OrderSide.Buy, 49_000.0 + n, 0.1) for n in range(batch % 4)]
        queued += [(context.timestamp_ns, context_id) for context_id in ids]
        execute(batch, context, ids)
    capsys.readouterr()

    assert len(set(queued)) < len(queued)               # (timestamp_ns, id) would have merged orders
    assert len(outcomes) == len(queued)                  # (batch, id) keeps every one apart
    admitted = [outcome for outcome in outcomes.values() if not outcome.startswith("refused: ")]
    refused = [outcome for outcome in outcomes.values() if outcome.startswith("refused: ")]
    assert admitted and refused                          # the limit was passed within the run
    assert len(set(admitted)) == len(admitted) == node.total_orders()
    assert {outcome.split(":")[1] for outcome in refused} == {" Daily loss limit exceeded"}
    assert node.daily_pnl() == sum(fills)


def test_requests_the_trader_cannot_carry_are_refused_not_stripped(vc, btc):
    trader_call = definitions(ENGINE_GUIDE, "trader_call", vc=vc)["trader_call"]
    context = vc.StrategyContext(T0)
    for reduce_only in (False, True):
        context.market_order(btc, vc.OrderSide.Sell, 0.1, reduce_only=reduce_only)
        for time_in_force in (vc.TimeInForce.GTC, vc.TimeInForce.IOC, vc.TimeInForce.FOK):
            context.limit_order(btc, vc.OrderSide.Buy, 49_000.0, 0.1, time_in_force=time_in_force,
                                reduce_only=reduce_only)
    sent = []
    for request in context.drain_order_requests():
        try:
            name, arguments = trader_call(request)
        except ValueError:
            continue
        # What the trader then sends: place_market_order is an IOC order never reduce-only;
        # place_limit_order a resting "Gtc" (no post_only) with the reduce_only it is given.
        if name == "place_market_order":
            assert (request.time_in_force == vc.TimeInForce.IOC, request.reduce_only) == (True, False)
        else:
            assert name == "place_limit_order"
            assert request.time_in_force == vc.TimeInForce.GTC and arguments[4:] == (False, request.reduce_only)
        assert arguments[:3] == ("BTC", request.side == vc.OrderSide.Buy, request.quantity)
        sent.append((str(request.order_type), request.reduce_only))
    assert sorted(sent) == [("OrderType.Limit", False), ("OrderType.Limit", True), ("OrderType.Market", False)]


def test_plain_numbers_never_meet_a_borrowed_context_while_another_thread_drains(vc, btc, frequent_switches):
    context = vc.StrategyContext(T0)
    done = threading.Event()
    drained, refusals = [], []

    def drainer():
        while not done.is_set():
            try:
                drained.extend(context.drain_order_requests())
            except RuntimeError as refusal:
                refusals.append(refusal)

    thread = threading.Thread(target=drainer)
    thread.start()
    try:
        for n in range(20_000):
            context.limit_order(btc, vc.OrderSide.Buy, float(n), 0.1)
    finally:
        done.set()
        thread.join()
    drained.extend(context.drain_order_requests())
    assert refusals == []
    assert sorted(request.price for request in drained) == [float(n) for n in range(20_000)]


@pytest.mark.parametrize("refused", ["drain", "limit", "market"])
def test_a_call_refused_while_another_converts_did_nothing_and_works_when_made_again(vc, btc, refused):
    context = vc.StrategyContext(T0)
    context.market_order(btc, vc.OrderSide.Sell, 0.1)
    asked, answer = threading.Event(), threading.Event()

    class FeedPrice:
        def __float__(self):
            asked.set()
            answer.wait(timeout=5)
            return 50_000.0

    calls = {
        "drain": context.drain_order_requests,
        "limit": lambda: context.limit_order(btc, vc.OrderSide.Buy, 49_000.0, 0.3),
        "market": lambda: context.market_order(btc, vc.OrderSide.Sell, 0.4),
    }
    orderer = threading.Thread(target=context.limit_order, args=(btc, vc.OrderSide.Buy, FeedPrice(), 0.2))
    orderer.start()
    assert asked.wait(timeout=5)
    try:
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            calls[refused]()
    finally:
        answer.set()
        orderer.join()
    again = calls[refused]()
    taken = (again if refused == "drain" else []) + context.drain_order_requests()
    expected = {"drain": [0.1, 0.2], "limit": [0.1, 0.2, 0.3], "market": [0.1, 0.2, 0.4]}[refused]
    assert sorted(request.quantity for request in taken) == expected
