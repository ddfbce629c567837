"""LiveNodeConfig, LiveNodeState, CircuitState and LiveNode: connection states, order
admission under the daily-loss limit and the circuit breaker, counters and errors."""

import inspect
import math
import time

import pytest

LIVE_NODE_CONFIG_SIGNATURE = (
    "(instance_id, venue, api_key=None, api_secret=None, use_testnet=False, initial_capital=100000.0, "
    "max_position_notional=50000.0, max_daily_loss=5000.0, max_leverage=10.0, circuit_breaker_threshold=5, "
    "circuit_breaker_recovery_ms=30000, reconnect_initial_delay_ms=1000, reconnect_max_delay_ms=30000, "
    "paper_trading=True)")

NODE_METHOD_SIGNATURES = {
    "connect": "($self)", "disconnect": "($self)", "start_trading": "($self)", "stop_trading": "($self)",
    "submit_order": "($self, instrument, side, order_type, quantity, price=None)",
    "cancel_order": "($self, order_id)",
    "on_fill": "($self, instrument, side, price, quantity, realized_pnl)",
    "on_connection_error": "($self, error)", "is_ready": "($self)", "circuit_allows_request": "($self)",
    "record_success": "($self)", "record_failure": "($self, error)", "reset_circuit_breaker": "($self)",
    "circuit_state": "($self)", "state": "($self)", "config": "($self)", "daily_pnl": "($self)",
    "total_orders": "($self)", "total_fills": "($self)", "connection_errors": "($self)",
    "reset_daily_stats": "($self)",
}


@pytest.fixture
def btc(vc):
    return vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)


@pytest.fixture
def make_node(vc):
    def make(**settings):
        return vc.LiveNode(vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid, **settings))
    return make


@pytest.fixture
def trading(make_node):
    def make(**settings):
        node = make_node(**settings)
        node.connect()
        node.start_trading()
        return node
    return make


def submit(vc, node, instrument, price=None):
    return node.submit_order(instrument, vc.OrderSide.Buy, vc.OrderType.Limit, 0.01, price)


def fill(vc, node, instrument, realized_pnl):
    node.on_fill(instrument, vc.OrderSide.Sell, 50000.0, 0.01, realized_pnl)


def wait_past(ms):
    time.sleep(ms / 1000 + 0.02)


@pytest.mark.parametrize("name, signature", [
    ("LiveNodeConfig", LIVE_NODE_CONFIG_SIGNATURE),
    ("LiveNode", "(config)"),
    ("LiveNodeState", None),
    ("CircuitState", None),
])
def test_class_doc_and_signature(vc, name, signature):
    cls = getattr(vc, name)
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == ("" if signature else None)


def test_registration_order(vc):
    assert vc.__all__[-7:] == ["EngineConfig", "EngineState", "Engine", "LiveNodeState", "LiveNodeConfig",
                               "CircuitState", "LiveNode"]


def test_method_signatures(vc):
    for method, signature in NODE_METHOD_SIGNATURES.items():
        assert getattr(vc.LiveNode, method).__text_signature__ == signature, method
    assert inspect.signature(vc.LiveNode.submit_order).parameters["price"].default is None


@pytest.mark.parametrize("cls, names", [
    ("LiveNodeState", ["Disconnected", "Connecting", "Connected", "Trading", "Error", "ShuttingDown"]),
    ("CircuitState", ["Closed", "Open", "HalfOpen"]),
])
def test_enumerations(vc, cls, names):
    enum = getattr(vc, cls)
    for value, name in enumerate(names):
        variant = getattr(enum, name)
        assert int(variant) == value and variant == value and variant != value + 1
        assert repr(variant) == f"{cls}.{name}"
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls}$"):
        enum()


def test_config_defaults_fields_and_text_form(vc):
    config = vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid)
    assert (config.instance_id, config.venue, config.api_key, config.api_secret, config.use_testnet,
            config.initial_capital, config.max_position_notional, config.max_daily_loss, config.max_leverage,
            config.circuit_breaker_threshold, config.circuit_breaker_recovery_ms, config.reconnect_initial_delay_ms,
            config.reconnect_max_delay_ms, config.paper_trading) == (
        "alpha", vc.Venue.Hyperliquid, None, None, False, 100000.0, 50000.0, 5000.0, 10.0, 5, 30000, 1000,
        30000, True)
    assert repr(config) == "LiveNodeConfig(instance_id='alpha', venue=Hyperliquid, testnet=false, paper=true)"
    config.venue = vc.Venue.Polymarket
    config.use_testnet = True
    config.paper_trading = False
    config.api_key = "key"
    config.api_secret = "do-not-print"
    config.circuit_breaker_recovery_ms = 2**64 - 1
    assert repr(config) == "LiveNodeConfig(instance_id='alpha', venue=Polymarket, testnet=true, paper=false)"
    assert config.api_key == "key" and config.circuit_breaker_recovery_ms == 2**64 - 1
    config.api_key = None
    assert config.api_key is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del config.api_secret


def test_config_argument_errors(vc):
    with pytest.raises(TypeError, match=r"^LiveNodeConfig.__new__\(\) missing 1 required positional argument: 'venue'$"):
        vc.LiveNodeConfig("alpha")
    with pytest.raises(TypeError, match=r"^argument 'venue': 'str' object cannot be converted to 'Venue'$"):
        vc.LiveNodeConfig("alpha", "Hyperliquid")
    with pytest.raises(TypeError, match=r"^argument 'api_key': 'bytes' object cannot be converted to 'str'$"):
        vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid, api_key=b"k")
    for bad in (-1, 2**32):
        with pytest.raises(OverflowError, match="^out of range integral type conversion attempted$"):
            vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid, circuit_breaker_threshold=bad)
    with pytest.raises(OverflowError):
        vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid, circuit_breaker_recovery_ms=-1)
    with pytest.raises(TypeError, match=r"^argument 'paper_trading': 'int' object cannot be converted to 'bool'$"):
        vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid, paper_trading=0)
    config = vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid)
    with pytest.raises(OverflowError, match="^out of range integral type conversion attempted$"):
        config.circuit_breaker_threshold = 2**32
    assert config.circuit_breaker_threshold == 5


def test_fresh_node(vc, make_node):
    node = make_node()
    assert node.state() == vc.LiveNodeState.Disconnected
    assert node.circuit_state() == vc.CircuitState.Closed
    assert node.daily_pnl() == 0.0
    assert (node.total_orders(), node.total_fills(), node.connection_errors()) == (0, 0, 0)
    assert node.is_ready() is False
    assert repr(node) == "LiveNode(instance_id='alpha', venue=Hyperliquid, state=Disconnected, circuit=Closed)"
    assert repr(node.config()) == "LiveNodeConfig(instance_id='alpha', venue=Hyperliquid, testnet=false, paper=true)"


def test_state_machine_round_trip(vc, make_node, btc):
    node = make_node()
    assert node.connect() is None
    assert node.state() == vc.LiveNodeState.Connected
    node.connect()
    assert node.state() == vc.LiveNodeState.Connected
    assert node.start_trading() is None
    assert node.state() == vc.LiveNodeState.Trading
    assert node.is_ready() is True
    assert repr(node) == "LiveNode(instance_id='alpha', venue=Hyperliquid, state=Trading, circuit=Closed)"
    node.connect()  # drops back from Trading
    assert node.state() == vc.LiveNodeState.Connected
    node.start_trading()
    assert node.stop_trading() is None
    assert node.state() == vc.LiveNodeState.Connected
    node.stop_trading()
    assert node.state() == vc.LiveNodeState.Connected
    assert node.disconnect() is None
    assert node.state() == vc.LiveNodeState.Disconnected
    node.disconnect()
    assert node.state() == vc.LiveNodeState.Disconnected


def test_live_trading_needs_an_api_key(vc, make_node):
    node = make_node(paper_trading=False)
    with pytest.raises(RuntimeError, match=r"^API key required for live trading\. Set paper_trading=True for simulation\.$"):
        node.connect()
    assert node.state() == vc.LiveNodeState.Disconnected
    keyed = make_node(paper_trading=False, api_key="")  # an empty key counts as present
    keyed.connect()
    assert keyed.state() == vc.LiveNodeState.Connected


def test_refusals_outside_their_states(vc, make_node, btc):
    node = make_node()
    with pytest.raises(RuntimeError, match="^Cannot start trading - not connected. State: Disconnected$"):
        node.start_trading()
    node.connect()
    with pytest.raises(RuntimeError, match="^Cannot submit order - not in trading state. State: Connected$"):
        submit(vc, node, btc)
    assert node.total_orders() == 0
    node.start_trading()
    with pytest.raises(RuntimeError, match="^Cannot start trading - not connected. State: Trading$"):
        node.start_trading()
    assert node.state() == vc.LiveNodeState.Trading


def test_order_ids_count_accepted_orders(vc, trading, btc):
    node = trading()
    assert submit(vc, node, btc) == "alpha_1"
    assert node.submit_order(instrument=btc, side=vc.OrderSide.Sell, order_type=vc.OrderType.Market,
                             quantity=1.0) == "alpha_2"
    assert submit(vc, node, btc, price=49000.0) == "alpha_3"
    node.stop_trading()
    with pytest.raises(RuntimeError):
        submit(vc, node, btc)
    node.start_trading()
    assert submit(vc, node, btc) == "alpha_4"
    assert node.total_orders() == 4


def test_daily_loss_limit(vc, trading, btc):
    node = trading()
    fill(vc, node, btc, -6000.0)
    assert node.daily_pnl() == -6000.0 and node.total_fills() == 1
    with pytest.raises(RuntimeError, match=r"^Daily loss limit exceeded: -6000 < -5000$"):
        submit(vc, node, btc)
    assert node.is_ready() is False
    assert node.total_orders() == 0
    assert node.reset_daily_stats() is None
    assert node.daily_pnl() == 0.0 and node.total_fills() == 1
    assert node.is_ready() is True
    assert submit(vc, node, btc) == "alpha_1"


def test_daily_loss_message_numbers(vc, trading, btc):
    node = trading(max_daily_loss=5000.5)
    fill(vc, node, btc, -5000.25)
    fill(vc, node, btc, -0.5)
    with pytest.raises(RuntimeError, match=r"^Daily loss limit exceeded: -5000.75 < -5000.5$"):
        submit(vc, node, btc)


def test_limit_boundary_differs_between_submit_and_is_ready(vc, trading, btc):
    node = trading()
    fill(vc, node, btc, -5000.0)
    assert submit(vc, node, btc) == "alpha_1"
    assert node.is_ready() is False
    zero_limit = trading(max_daily_loss=0.0)
    assert submit(vc, zero_limit, btc) == "alpha_1"
    assert zero_limit.is_ready() is False


@pytest.mark.parametrize("broken, shown", [(math.nan, "NaN"), (math.inf, "inf")])
def test_a_day_figure_of_nan_or_plus_inf_counts_as_over_the_limit(vc, trading, btc, broken, shown):
    node = trading()
    fill(vc, node, btc, broken)                        # a profit computed from a price that was not read
    for loss in (-4000.0, -6000.0, -1e12):             # losses after it cannot move the figure
        fill(vc, node, btc, loss)
    assert str(node.daily_pnl()) == str(broken)
    with pytest.raises(RuntimeError, match=rf"^Daily loss limit exceeded: {shown} < -5000$"):
        submit(vc, node, btc)
    assert node.is_ready() is False
    assert node.total_orders() == 0
    node.reset_daily_stats()
    assert node.is_ready() is True
    assert submit(vc, node, btc) == "alpha_1"


def test_a_limit_of_plus_inf_admits_every_real_figure_but_no_broken_one(vc, trading, btc):
    node = trading(max_daily_loss=math.inf)
    for loss in (-1e300, -math.inf):
        fill(vc, node, btc, loss)
        assert submit(vc, node, btc).startswith("alpha_")
    node.reset_daily_stats()
    fill(vc, node, btc, math.inf)
    with pytest.raises(RuntimeError, match=r"^Daily loss limit exceeded: inf < -inf$"):
        submit(vc, node, btc)
    assert node.is_ready() is False
    assert node.total_orders() == 2


def test_fills_accumulate_in_every_state(vc, make_node, btc):
    node = make_node()
    fill(vc, node, btc, 10.0)
    fill(vc, node, btc, -2.5)
    assert node.daily_pnl() == 7.5 and node.total_fills() == 2
    assert node.state() == vc.LiveNodeState.Disconnected


def test_connection_errors_open_the_breaker_and_move_to_error(vc, trading, btc):
    node = trading()
    for count in range(1, 5):
        assert node.on_connection_error(f"timeout {count}") is None
        assert node.state() == vc.LiveNodeState.Trading
        assert node.circuit_state() == vc.CircuitState.Closed
    node.on_connection_error("timeout 5")
    assert node.state() == vc.LiveNodeState.Error
    assert node.circuit_state() == vc.CircuitState.Open
    assert node.connection_errors() == 5
    assert repr(node) == "LiveNode(instance_id='alpha', venue=Hyperliquid, state=Error, circuit=Open)"
    with pytest.raises(RuntimeError, match="^Circuit breaker is open - cannot connect. State: Open$"):
        node.connect()
    with pytest.raises(RuntimeError, match="^Cannot start trading - not connected. State: Error$"):
        node.start_trading()
    node.reset_circuit_breaker()
    assert node.circuit_state() == vc.CircuitState.Closed
    assert node.state() == vc.LiveNodeState.Error
    assert node.connection_errors() == 5  # statistics survive the reset
    node.connect()
    assert node.state() == vc.LiveNodeState.Connected


def test_reported_failures_open_the_breaker_without_moving_the_node(vc, trading, btc):
    node = trading()
    for _ in range(5):
        assert node.record_failure("rejected") is None
    assert node.state() == vc.LiveNodeState.Trading
    assert node.circuit_state() == vc.CircuitState.Open
    assert node.connection_errors() == 0
    with pytest.raises(RuntimeError, match="^Circuit breaker is open - orders blocked$"):
        submit(vc, node, btc)
    with pytest.raises(RuntimeError, match="^Circuit breaker is open - cancels blocked$"):
        node.cancel_order("alpha_1")
    assert node.is_ready() is False and node.circuit_allows_request() is False
    node.stop_trading()
    with pytest.raises(RuntimeError, match="^Circuit breaker is open - trading disabled$"):
        node.start_trading()
    assert node.state() == vc.LiveNodeState.Connected
    # One more error while open moves any state to Error.
    node.on_connection_error("lost")
    assert node.state() == vc.LiveNodeState.Error
    assert node.total_orders() == 0


def test_breaker_recovers_through_three_trial_calls(vc, trading, btc):
    node = trading(circuit_breaker_recovery_ms=50)
    for _ in range(5):
        node.record_failure("down")
    assert node.circuit_state() == vc.CircuitState.Open
    wait_past(50)
    assert node.circuit_state() == vc.CircuitState.HalfOpen
    assert [node.is_ready(), node.circuit_allows_request(), node.is_ready()] == [True, True, True]
    assert node.circuit_allows_request() is False
    with pytest.raises(RuntimeError, match="^Circuit breaker is open - orders blocked$"):
        submit(vc, node, btc)
    assert node.circuit_state() == vc.CircuitState.HalfOpen
    node.record_success()
    node.record_success()
    assert node.circuit_state() == vc.CircuitState.HalfOpen
    node.record_success()
    assert node.circuit_state() == vc.CircuitState.Closed
    assert submit(vc, node, btc) == "alpha_1"


def test_failure_in_half_open_reopens(vc, make_node):
    node = make_node(circuit_breaker_recovery_ms=50, circuit_breaker_threshold=1)
    node.on_connection_error("first")
    assert node.state() == vc.LiveNodeState.Error
    wait_past(50)
    node.connect()  # a trial call and a success
    assert node.state() == vc.LiveNodeState.Connected
    assert node.circuit_state() == vc.CircuitState.HalfOpen
    node.on_connection_error("again")
    assert node.circuit_state() == vc.CircuitState.Open
    assert node.state() == vc.LiveNodeState.Error


def test_cancel_works_in_every_state_while_admitted(vc, make_node):
    node = make_node()
    for step in (None, node.connect, node.start_trading, node.disconnect):
        if step:
            step()
        assert node.cancel_order("anything") is None
        assert node.cancel_order("") is None


def test_config_changes_do_not_reach_the_node(vc, btc):
    config = vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid, max_daily_loss=100.0)
    node = vc.LiveNode(config)
    config.instance_id = "beta"
    config.max_daily_loss = 1e9
    copy = node.config()
    copy.instance_id = "gamma"
    assert node.config().instance_id == "alpha" and node.config() is not node.config()
    node.connect()
    node.start_trading()
    fill(vc, node, btc, -200.0)
    with pytest.raises(RuntimeError, match=r"^Daily loss limit exceeded: -200 < -100$"):
        submit(vc, node, btc)
    node.reset_daily_stats()
    assert submit(vc, node, btc) == "alpha_1"


def test_node_argument_errors_change_nothing(vc, trading, btc):
    node = trading()
    with pytest.raises(TypeError, match=r"^argument 'config': 'EngineConfig' object cannot be converted to 'LiveNodeConfig'$"):
        vc.LiveNode(vc.EngineConfig())
    with pytest.raises(TypeError, match=r"^argument 'instrument': 'str' object cannot be converted to 'InstrumentId'$"):
        node.submit_order("BTC", vc.OrderSide.Buy, vc.OrderType.Market, 1.0)
    with pytest.raises(TypeError, match=r"^argument 'order_type': 'OrderSide' object cannot be converted to 'OrderType'$"):
        node.submit_order(btc, vc.OrderSide.Buy, vc.OrderSide.Buy, 1.0)
    with pytest.raises(TypeError, match=r"^argument 'price': must be real number, not str$"):
        node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Limit, 1.0, "1")
    with pytest.raises(TypeError, match=r"^LiveNode.submit_order\(\) missing 1 required positional argument: 'quantity'$"):
        node.submit_order(btc, vc.OrderSide.Buy, vc.OrderType.Limit)
    with pytest.raises(TypeError, match=r"^argument 'realized_pnl': must be real number, not NoneType$"):
        node.on_fill(btc, vc.OrderSide.Buy, 1.0, 1.0, None)
    with pytest.raises(TypeError, match=r"^argument 'error': 'int' object cannot be converted to 'str'$"):
        node.on_connection_error(5)
    with pytest.raises(TypeError, match=r"^LiveNode.cancel_order\(\) got multiple values for argument 'order_id'$"):
        node.cancel_order("a", order_id="b")
    assert (node.total_orders(), node.total_fills(), node.connection_errors()) == (0, 0, 0)
    assert node.state() == vc.LiveNodeState.Trading


def test_state_objects_are_new_each_call(vc, make_node):
    node = make_node()
    first, second = node.state(), node.state()
    assert first is not second and first == second
    assert node.circuit_state() is not node.circuit_state()
