"""Portfolio and risk records: defaults, presets, text forms and copies."""

import math

import pytest


def test_strategy_records(vc):
    perf = vc.StrategyPerformance("alpha")
    assert perf.capital_allocated == 100000.0 and perf.strategy_id == "alpha"
    assert perf.total_trades == 0 and type(perf.total_trades) is int
    assert all(getattr(perf, name) == 0.0 for name in (
        "total_pnl", "realized_pnl", "unrealized_pnl", "win_rate", "sharpe_ratio", "max_drawdown_pct",
        "current_drawdown_pct", "profit_factor", "avg_trade_pnl", "return_on_capital"))
    assert vc.StrategyPerformance(capital_allocated=5, strategy_id="b").capital_allocated == 5.0
    with pytest.raises(TypeError, match=r"^argument 'capital_allocated'"):
        vc.StrategyPerformance("a", None)
    stats = vc.PortfolioStats()
    assert (stats.total_trades, stats.strategy_count, stats.active_return) == (0, 0, 0.0)
    with pytest.raises(TypeError):
        vc.PortfolioStats(1)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'instrument_symbol'"):
        vc.NettingResult()
    with pytest.raises(TypeError, match=r"^argument 'instrument_symbol'"):
        vc.NettingResult(1)
    attribution = vc.StrategyAttribution("s")
    with pytest.raises(AttributeError):
        attribution.total_return = 1.0
    assert attribution.total_return == 0.0


def test_var_records(vc):
    config = vc.VarConfig()
    assert (config.method, config.confidence_level, config.holding_period_days, config.lookback_days,
            config.monte_carlo_sims) == (vc.VarMethod.Historical, 0.95, 1, 252, 10000)
    with pytest.raises(OverflowError):
        vc.VarConfig(lookback_days=-1)
    with pytest.raises(TypeError, match=r"^argument 'method'"):
        vc.VarConfig(method=None)
    result = vc.VarResult(1.0, 2.0, 0.99, 10)
    first = result.component_var
    assert first == {} and result.marginal_var == {} and result.component_var is not first
    first["x"] = 1.0
    assert result.component_var == {}
    with pytest.raises(TypeError, match="holding_period_days"):
        vc.CvarResult(1.0, 2.0, 3.0, 0.95)


def test_stress_presets_and_defaults(vc):
    custom = vc.StressTestParams(vc.StressScenario.Custom)
    assert (custom.price_shock, custom.volatility_multiplier, custom.spread_widening_bps,
            custom.liquidity_reduction, custom.correlation_shock, custom.description) == (
        -0.1, 2.0, 100.0, 0.5, 0.2, "Custom scenario")
    assert vc.StressTestParams(vc.StressScenario.FlashCrash).volatility_multiplier == 2.0
    with pytest.raises(TypeError):
        vc.StressTestParams()
    presets = {
        "flash_crash": ("FlashCrash", -0.1, 5.0, 500.0, 0.8, 0.3,
                        "Flash crash: 10% price drop, 5x volatility, 80% liquidity reduction"),
        "market_correction": ("MarketCorrection", -0.2, 2.0, 100.0, 0.3, 0.2,
                              "Market correction: 20% price drop, 2x volatility"),
        "liquidity_crisis": ("LiquidityCrisis", -0.05, 3.0, 1000.0, 0.9, 0.4,
                             "Liquidity crisis: 90% liquidity reduction, massive spread widening"),
        "black_swan": ("BlackSwan", -0.3, 10.0, 2000.0, 0.95, 0.5,
                       "Black swan: 30% price drop, extreme conditions"),
    }
    for method, (scenario, *values) in presets.items():
        params = getattr(vc.StressTestParams, method)()
        assert params.scenario == getattr(vc.StressScenario, scenario)
        assert [params.price_shock, params.volatility_multiplier, params.spread_widening_bps,
                params.liquidity_reduction, params.correlation_shock, params.description] == values
    one, two = vc.StressTestParams.black_swan(), custom.black_swan()
    assert one is not two
    one.price_shock = 0.0
    assert two.price_shock == -0.3 and vc.StressTestParams.black_swan().price_shock == -0.3


def test_greeks_text_form(vc):
    assert repr(vc.Greeks()) == str(vc.Greeks()) == (
        "Greeks(delta=0.0000, gamma=0.0000, vega=0.0000, theta=0.0000, rho=0.0000)")
    assert "gamma=1234.5679" in repr(vc.Greeks(gamma=1234.56789))
    text = repr(vc.Greeks(delta=math.nan, vega=math.inf, theta=-math.inf, rho=-0.0))
    assert text == "Greeks(delta=NaN, gamma=0.0000, vega=inf, theta=-inf, rho=-0.0000)"


def test_risk_report(vc):
    report = vc.RiskReport(2**64 - 1)
    assert report.timestamp_ns == 2**64 - 1
    assert report.summary() == "RiskReport: VAR95=$0.00, VAR99=$0.00, CVaR=$0.00, Regime=Normal, Trading=true"
    with pytest.raises(OverflowError):
        vc.RiskReport(-1)
    assert report.stress_tests == [] and report.stress_tests is not report.stress_tests
    one, two = report.limits, report.limits
    assert one is not two
    assert (one.position_limit, one.daily_loss_limit, one.leverage_limit, one.volatility_regime,
            one.current_volatility, one.drawdown_factor, one.trading_allowed) == (
        100000.0, 5000.0, 5.0, vc.VolatilityRegime.Normal, 0.02, 1.0, True)
    result = vc.StressTestResult(vc.StressScenario.RateShock, "rates")
    assert result.position_impacts == [] and result.margin_call is False
    impact = vc.PositionImpact("BTC", 2.5)
    assert (impact.position, impact.total_impact) == (2.5, 0.0)


def test_dynamic_limits(vc):
    config = vc.DynamicLimitsConfig()
    assert config.volatility_lookback_days == 20 and config.high_vol_threshold == 0.04
    with pytest.raises(OverflowError):
        config.volatility_lookback_days = 4294967296
    assert config.volatility_lookback_days == 20
    config.base_leverage_limit = 7.5
    assert config.base_leverage_limit == 7.5
