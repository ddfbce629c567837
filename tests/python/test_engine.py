"""EngineConfig, EngineState and Engine: lifecycle, clocks, market events and errors."""

import inspect
import time

import pytest


@pytest.fixture
def btc(vc):
    return vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)


@pytest.fixture
def sim(vc):
    return vc.Engine(vc.EngineConfig(simulated_mode=True))


ENGINE_CONFIG_SIGNATURE = (
    "(instance_id=..., max_events_per_tick=1000, enable_event_log=True, simulated_mode=False, "
    "initial_capital=100000.0, max_open_positions=10, max_leverage=10.0)")


@pytest.mark.parametrize("name, signature", [
    ("EngineConfig", ENGINE_CONFIG_SIGNATURE),
    ("Engine", "(config)"),
    ("EngineState", None),
])
def test_class_doc_and_signature(vc, name, signature):
    cls = getattr(vc, name)
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == ("" if signature else None)
    assert cls.__module__ == "builtins"


def test_engine_config_signature_defaults(vc):
    params = inspect.signature(vc.EngineConfig).parameters
    assert params["instance_id"].default is Ellipsis
    assert params["max_events_per_tick"].default == 1000


@pytest.mark.parametrize("method, signature", [
    ("start", "($self)"), ("stop", "($self)"), ("state", "($self)"), ("time_ns", "($self)"),
    ("advance_time", "($self, time_ns)"), ("tick", "($self)"),
    ("on_trade", "($self, instrument, price, quantity, side, time_ns)"),
    ("on_quote", "($self, instrument, bid_price, bid_size, ask_price, ask_size, time_ns)"),
    ("set_risk_limits", "($self, max_position_notional, max_daily_loss, max_leverage)"),
    ("update_daily_pnl", "($self, pnl)"), ("update_leverage", "($self, leverage)"),
    ("pending_count", "($self)"), ("config", "($self)"),
])
def test_engine_method_signatures(vc, method, signature):
    assert getattr(vc.Engine, method).__text_signature__ == signature


def test_engine_config_defaults_and_text_form(vc):
    config = vc.EngineConfig()
    assert (config.instance_id, config.max_events_per_tick, config.enable_event_log, config.simulated_mode,
            config.initial_capital, config.max_open_positions, config.max_leverage) == (
        "vaskor-1", 1000, True, False, 100000.0, 10, 10.0)
    assert repr(config) == "EngineConfig(instance_id='vaskor-1', simulated=false)"
    assert repr(vc.EngineConfig(simulated_mode=True)) == "EngineConfig(instance_id='vaskor-1', simulated=true)"
    positional = vc.EngineConfig("x", 7, False, True, 1.5, 2, 3.0)
    assert (positional.instance_id, positional.max_events_per_tick, positional.enable_event_log,
            positional.simulated_mode, positional.initial_capital, positional.max_open_positions,
            positional.max_leverage) == ("x", 7, False, True, 1.5, 2, 3.0)


def test_engine_config_fields_are_writable(vc):
    config = vc.EngineConfig()
    config.instance_id = "renamed"
    config.max_events_per_tick = 2**64 - 1
    config.simulated_mode = True
    config.max_leverage = 2  # ints convert to float
    assert (config.instance_id, config.max_events_per_tick, config.simulated_mode, config.max_leverage) == (
        "renamed", 2**64 - 1, True, 2.0)
    assert isinstance(config.max_leverage, float)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del config.max_leverage
    with pytest.raises(TypeError, match=r"^argument 'instance_id': 'int' object cannot be converted to 'str'$"):
        config.instance_id = 5
    with pytest.raises(TypeError, match=r"^argument 'simulated_mode': 'int' object cannot be converted to 'bool'$"):
        config.simulated_mode = 1
    with pytest.raises(OverflowError):
        config.max_events_per_tick = -1
    assert config.max_events_per_tick == 2**64 - 1


def test_engine_config_argument_errors(vc):
    with pytest.raises(TypeError, match=r"^argument 'enable_event_log': 'NoneType' object cannot be converted"):
        vc.EngineConfig(enable_event_log=None)
    with pytest.raises(OverflowError):
        vc.EngineConfig(max_open_positions=2**64)
    with pytest.raises(TypeError, match=r"^EngineConfig.__new__\(\) got an unexpected keyword argument 'simulated'$"):
        vc.EngineConfig(simulated=True)
    with pytest.raises(TypeError, match=r"^EngineConfig.__new__\(\) takes from 0 to 7 positional arguments but 8 were given$"):
        vc.EngineConfig("a", 1, True, True, 1.0, 1, 1.0, None)


def test_engine_state_enumeration(vc):
    names = ["Idle", "Starting", "Running", "Stopping", "Stopped", "Paused"]
    for value, name in enumerate(names):
        variant = getattr(vc.EngineState, name)
        assert int(variant) == value and variant == value
        assert repr(variant) == f"EngineState.{name}"
    with pytest.raises(TypeError, match="^No constructor defined for EngineState$"):
        vc.EngineState()
    with pytest.raises(TypeError):
        hash(vc.EngineState.Idle)


def test_new_engine(vc):
    engine = vc.Engine(vc.EngineConfig())
    state = engine.state()
    assert state == vc.EngineState.Idle
    assert engine.pending_count() == 0
    assert engine.tick() == 0
    assert repr(engine) == "Engine(instance_id='vaskor-1', state=Idle)"
    again = engine.state()
    assert again is not state and again == state


def test_lifecycle(vc, sim):
    sim.start()
    assert sim.state() == vc.EngineState.Running
    assert repr(sim) == "Engine(instance_id='vaskor-1', state=Running)"
    assert sim.tick() == 0
    sim.start()
    assert sim.state() == vc.EngineState.Running
    assert sim.stop() is None
    assert sim.state() == vc.EngineState.Stopped
    assert sim.tick() == 0
    sim.stop()
    assert sim.state() == vc.EngineState.Stopped
    sim.start()
    assert sim.state() == vc.EngineState.Running
    assert repr(sim) == "Engine(instance_id='vaskor-1', state=Running)"


def test_stop_on_idle_engine_changes_nothing(vc, sim):
    sim.stop()
    assert sim.state() == vc.EngineState.Idle


def test_simulated_time_only_moves_forward(sim):
    assert sim.time_ns() == 0
    assert sim.advance_time(5) is None
    assert sim.time_ns() == 5
    for earlier_or_same in (3, 5, 0):
        sim.advance_time(earlier_or_same)
        assert sim.time_ns() == 5
    sim.advance_time(2**64 - 1)
    assert sim.time_ns() == 2**64 - 1
    sim.start()
    sim.tick()
    assert sim.time_ns() == 2**64 - 1  # ticking does not move the clock


def test_wall_time_follows_the_system_clock(vc):
    engine = vc.Engine(vc.EngineConfig())
    before = time.time_ns()
    reading = engine.time_ns()
    after = time.time_ns()
    assert before - 1_000_000 <= reading <= after + 1_000_000
    engine.advance_time(10)
    assert engine.time_ns() >= reading


def test_market_events_in_every_state(vc, sim, btc):
    for action in (None, sim.start, sim.stop):
        if action:
            action()
        assert sim.on_trade(btc, 50000.0, 0.1, vc.OrderSide.Buy, 1) is None
        assert sim.on_quote(btc, 49999.0, 1.0, 50001.0, 2.0, 2) is None
        assert sim.on_trade(instrument=btc, price=1.0, quantity=1.0, side=vc.OrderSide.Sell, time_ns=3) is None
        assert sim.pending_count() == 0


def test_setters_return_none_and_change_nothing_visible(vc, sim):
    assert sim.set_risk_limits(50000.0, 5000.0, 3.0) is None
    assert sim.set_risk_limits(1.0, 2.0, 3.0) is None
    assert sim.update_daily_pnl(-123.5) is None
    assert sim.update_leverage(2.5) is None
    assert sim.state() == vc.EngineState.Idle and sim.pending_count() == 0


def test_config_is_a_copy(vc):
    config = vc.EngineConfig(instance_id="eng", simulated_mode=True)
    engine = vc.Engine(config)
    config.instance_id = "changed"
    config.simulated_mode = False
    first = engine.config()
    assert first.instance_id == "eng" and first.simulated_mode is True
    first.instance_id = "changed too"
    second = engine.config()
    assert second is not first and second.instance_id == "eng"
    assert repr(engine) == "Engine(instance_id='eng', state=Idle)"
    assert engine.time_ns() == 0  # still simulated


def test_engine_argument_errors(vc, sim, btc):
    with pytest.raises(TypeError, match=r"^Engine.__new__\(\) missing 1 required positional argument: 'config'$"):
        vc.Engine()
    with pytest.raises(TypeError, match=r"^argument 'config': 'LiveNodeConfig' object cannot be converted to 'EngineConfig'$"):
        vc.Engine(vc.LiveNodeConfig("x", vc.Venue.Simulated))
    with pytest.raises(TypeError, match=r"^argument 'instrument': 'str' object cannot be converted to 'InstrumentId'$"):
        sim.on_trade("BTC", 1.0, 1.0, vc.OrderSide.Buy, 0)
    with pytest.raises(TypeError, match=r"^argument 'side': 'int' object cannot be converted to 'OrderSide'$"):
        sim.on_trade(btc, 1.0, 1.0, 0, 0)
    with pytest.raises(TypeError, match=r"^argument 'ask_price': must be real number, not str$"):
        sim.on_quote(btc, 1.0, 1.0, "2", 1.0, 0)
    with pytest.raises(TypeError, match=r"^Engine.on_trade\(\) missing 2 required positional arguments: 'side' and 'time_ns'$"):
        sim.on_trade(btc, 1.0, 1.0)
    with pytest.raises(TypeError, match=r"^Engine.advance_time\(\) got an unexpected keyword argument 't'$"):
        sim.advance_time(t=1)
    with pytest.raises(OverflowError):
        sim.advance_time(-1)
    with pytest.raises(OverflowError):
        sim.on_trade(btc, 1.0, 1.0, vc.OrderSide.Buy, 2**64)
    with pytest.raises(TypeError):
        sim.tick(1)
    assert sim.time_ns() == 0


def test_classes_cannot_be_subclassed(vc):
    for cls in (vc.Engine, vc.EngineConfig, vc.EngineState):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
