"""Settings records, backtest results, execution parameters and the setter convention."""

import math

import numpy as np
import pytest


def fields(obj, names):
    return tuple(getattr(obj, name) for name in names.split())


def test_settings_defaults(vc):
    assert fields(vc.RiskConfig(), "max_position_size max_order_size max_daily_loss max_open_orders "
                                   "max_positions max_leverage") == (1000000.0, 100000.0, 10000.0, 100, 50, 10.0)
    config = vc.BacktestConfig()
    assert fields(config, "start_time_ns end_time_ns initial_balance commission_rate slippage_bps latency_ms") == (
        0, 2**64 - 1, 100000.0, 0.0004, 10.0, 0.0)
    assert config.fill_model == vc.FillModel.Immediate and config.latency_model == vc.LatencyModel.Zero
    hl = vc.HyperliquidConfig()
    assert hl.network == vc.Network.Mainnet
    assert fields(hl, "account_address private_key vault_address") == (None, None, None)
    testnet = vc.HyperliquidConfig.testnet()
    assert testnet.network == vc.Network.Testnet and testnet.private_key is None
    assert vc.HyperliquidConfig.mainnet().network == vc.Network.Mainnet
    assert vc.HyperliquidConfig(private_key=None).private_key is None


def test_settings_argument_errors(vc):
    for bad in (-1, 2**32):
        with pytest.raises(OverflowError, match="^out of range integral type conversion attempted$"):
            vc.RiskConfig(max_open_orders=bad)
    with pytest.raises(TypeError, match=r"^argument 'fill_model': "):
        vc.BacktestConfig(fill_model=None)


def test_setter_convention(vc, btc):
    config = vc.BacktestConfig()
    config.latency_model = vc.LatencyModel.Fixed
    assert config.latency_model == vc.LatencyModel.Fixed and config.fill_model == vc.FillModel.Immediate
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del config.latency_ms
    var = vc.VarConfig()
    var.confidence_level = 1
    assert var.confidence_level == 1.0 and isinstance(var.confidence_level, float)
    with pytest.raises(TypeError, match=r"^argument 'lookback_days': 'float' object cannot be interpreted"):
        var.lookback_days = 1.5
    for bad in (-1, 2**32):
        with pytest.raises(OverflowError):
            var.lookback_days = bad
    assert var.lookback_days == 252
    with pytest.raises(TypeError, match=r"^argument 'method': 'int' object cannot be converted to 'VarMethod'$"):
        var.method = 1
    var.method = vc.VarMethod.MonteCarlo
    assert var.method == vc.VarMethod.MonteCarlo
    hl = vc.HyperliquidConfig(vault_address="0xabc")
    hl.vault_address = None
    assert hl.vault_address is None
    twap = vc.TwapParams(btc, vc.OrderSide.Buy, 100.0, 60)
    with pytest.raises(TypeError, match=r"^argument 'randomize_timing': 'int' object cannot be converted"):
        twap.randomize_timing = 1
    twap.randomize_timing = np.bool_(False)
    assert twap.randomize_timing is False
    other = vc.InstrumentId(vc.Venue.Lighter, "ETH", vc.InstrumentType.Spot)
    twap.instrument_id = other
    assert twap.instrument_id is not other and str(twap.instrument_id) == "LIGHTER:ETH.Spot"


def test_backtest_results_are_read_only_and_unconstructible(vc):
    with pytest.raises(TypeError, match="^No constructor defined for BacktestResults$"):
        vc.BacktestResults()


def test_twap(vc, btc):
    twap = vc.TwapParams(btc, vc.OrderSide.Buy, 100.0, 60)
    assert fields(twap, "num_slices randomize_timing limit_price") == (10, True, None)
    assert (twap.slice_quantity(), twap.slice_interval_secs()) == (10.0, 6.0)
    twap.num_slices = 0
    assert twap.slice_quantity() == math.inf and twap.slice_interval_secs() == math.inf
    twap.total_quantity = 0.0
    assert math.isnan(twap.slice_quantity())
    for bad in (-1, 4294967296):
        with pytest.raises(OverflowError, match="^out of range integral type conversion attempted$"):
            twap.num_slices = bad
    twap.num_slices = 4294967295
    assert twap.num_slices == 4294967295
    twap.duration_secs, twap.num_slices = 100, 3
    assert twap.slice_interval_secs() == 33.333333333333336
    with pytest.raises(TypeError, match=r"^argument 'duration_secs'"):
        twap.duration_secs = 1.5
    with pytest.raises(TypeError, match=r"^argument 'num_slices'"):
        vc.TwapParams(btc, vc.OrderSide.Buy, 1.0, 1, num_slices=None)
    with pytest.raises(TypeError, match=r"^argument 'randomize_timing'"):
        vc.TwapParams(btc, vc.OrderSide.Buy, 1.0, 1, randomize_timing=None)


def test_other_execution_params(vc, btc):
    vwap = vc.VwapParams(btc, vc.OrderSide.Sell, 5.0)
    assert fields(vwap, "participation_rate min_slice max_slice limit_price") == (0.1, 0.0, 1000000.0, None)
    vwap.limit_price = 5
    assert vwap.limit_price == 5.0
    vwap.limit_price = None
    assert vwap.limit_price is None
    with pytest.raises(TypeError, match=r"^argument 'limit_price'"):
        vc.IcebergParams(btc, vc.OrderSide.Buy, 10.0, 1.0, None)
    iceberg = vc.IcebergParams(btc, vc.OrderSide.Buy, 10.0, 1.0, 99.0)
    assert iceberg.variance_pct == 0.1
    with pytest.raises(TypeError):
        iceberg.limit_price = None
    adaptive = vc.AdaptiveParams(btc, vc.OrderSide.Buy, 1.0)
    assert fields(adaptive, "urgency risk_aversion max_duration_secs limit_price") == (0.5, 0.5, 0, None)
    with pytest.raises(OverflowError):
        adaptive.max_duration_secs = -1


def test_market_conditions(vc):
    m = vc.MarketConditions(100.0, 101.0, 5.0, 3.0, 0.0, 0.0)
    assert (m.mid_price(), m.spread_bps(), m.book_imbalance()) == (100.5, 99.50248756218905, 0.25)
    assert vc.MarketConditions(0.0, 0.0, 0.0, 0.0, 0.0, 0.0).spread_bps() == 0.0
    assert vc.MarketConditions(0.0, 0.0, 0.0, 0.0, 0.0, 0.0).book_imbalance() == 0.0
    assert vc.MarketConditions(-2.0, 1.0, 1.0, 1.0, 0.0, 0.0).spread_bps() == 0.0
    m.bid = 101.0
    assert m.spread_bps() == 0.0
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del m.volatility
