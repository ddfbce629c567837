"""The module's names in registration order, with each class's constructor signature
(None for classes that cannot be constructed from Python)."""

CLASSES = [
    ("Venue", None), ("InstrumentType", None), ("OrderSide", None), ("OrderType", None),
    ("TimeInForce", None), ("OrderState", None), ("PositionSide", None), ("SubscriptionType", None),
    ("Network", None), ("FillModel", None), ("LatencyModel", None),
    ("InstrumentId", "(venue, symbol, instrument_type)"),
    ("TradeTick", "(instrument_id, price, quantity, side, timestamp_ns)"),
    ("QuoteTick", "(instrument_id, bid_price, bid_size, ask_price, ask_size, timestamp_ns)"),
    ("BookLevel", "(price, size)"),
    ("OrderBook", "(instrument_id, bids, asks, timestamp_ns)"),
    ("Bar", "(instrument_id, open, high, low, close, volume, timestamp_ns)"),
    ("Order", "(order_id, instrument_id, side, order_type, quantity, price=None, filled_quantity=0.0, "
              "state=..., created_ns=0)"),
    ("Fill", "(fill_id, order_id, instrument_id, side, price, quantity, commission, is_maker, timestamp_ns)"),
    ("Position", "(instrument_id, side, quantity, avg_entry_price, realized_pnl, unrealized_pnl)"),
    ("OrderRequest", None),
    ("StrategyContext", "(timestamp_ns)"),
    ("BacktestResults", None),
    ("HyperliquidConfig", "(network=..., account_address=None, private_key=None, vault_address=None)"),
    ("BacktestConfig", "(start_time_ns=0, end_time_ns=..., initial_balance=100000.0, commission_rate=0.0004, "
                       "slippage_bps=10.0, fill_model=..., latency_model=..., latency_ms=0.0)"),
    ("RiskConfig", "(max_position_size=1000000.0, max_order_size=100000.0, max_daily_loss=10000.0, "
                   "max_open_orders=100, max_positions=50, max_leverage=10.0)"),
    ("TwapParams", "(instrument_id, side, total_quantity, duration_secs, num_slices=10, randomize_timing=True, "
                   "limit_price=None)"),
    ("VwapParams", "(instrument_id, side, total_quantity, participation_rate=0.1, min_slice=0.0, "
                   "max_slice=1000000.0, limit_price=None)"),
    ("IcebergParams", "(instrument_id, side, total_quantity, display_quantity, limit_price, variance_pct=0.1)"),
    ("ExecutionState", None), ("AdaptiveMode", None),
    ("AdaptiveParams", "(instrument_id, side, total_quantity, urgency=0.5, risk_aversion=0.5, "
                       "max_duration_secs=0, limit_price=None)"),
    ("MarketConditions", "(bid, ask, bid_size, ask_size, recent_volume, volatility)"),
    ("AllocationMethod", None), ("StrategyState", None),
    ("StrategyPerformance", "(strategy_id, capital_allocated=100000.0)"),
    ("PortfolioStats", "()"),
    ("NettingResult", "(instrument_symbol)"),
    ("StrategyAttribution", "(strategy_id)"),
    ("VarMethod", None), ("VolatilityRegime", None), ("StressScenario", None),
    ("VarConfig", "(method=..., confidence_level=0.95, holding_period_days=1, lookback_days=252, "
                  "monte_carlo_sims=10000)"),
    ("VarResult", "(var_value, var_pct, confidence_level, holding_period_days)"),
    ("CvarResult", "(cvar_value, cvar_pct, var_value, confidence_level, holding_period_days)"),
    ("StressTestParams", "(scenario, price_shock=..., volatility_multiplier=2.0, spread_widening_bps=100.0, "
                         "liquidity_reduction=0.5, correlation_shock=0.2, description=...)"),
    ("PositionImpact", "(instrument_symbol, position)"),
    ("StressTestResult", "(scenario, description)"),
    ("Greeks", "(delta=0.0, gamma=0.0, vega=0.0, theta=0.0, rho=0.0)"),
    ("CurrentLimits", "()"),
    ("RiskLimitCheckResult", None),
    ("RiskReport", "(timestamp_ns)"),
    ("DynamicLimitsConfig", "(base_position_limit=100000.0, base_daily_loss_limit=5000.0, "
                            "base_leverage_limit=5.0, low_vol_threshold=0.01, normal_vol_threshold=0.02, "
                            "high_vol_threshold=0.04, volatility_lookback_days=20)"),
    ("HyperliquidClient", "(testnet=False)"),
    ("HyperliquidCandle", None), ("HyperliquidMeta", None), ("HyperliquidAsset", None),
    ("HyperliquidSpotMeta", None), ("HyperliquidSpotToken", None), ("HyperliquidSpotMarket", None),
    ("HyperliquidOutcomeMeta", None), ("HyperliquidOutcome", None), ("HyperliquidOutcomeSideSpec", None),
    ("HyperliquidL2Level", None), ("HyperliquidL2BookUpdate", None), ("HyperliquidL2BookStream", None),
    ("PostgresEventStoreConfig", "(connection_string=None, batch_size=1000, pool_size=4, flush_interval_ms=100)"),
    ("PostgresEventStore", "(config=None)"),
    ("TimescaleConfig", "(connection_string=None, pool_size=8, batch_size=5000, flush_interval_ms=100)"),
    ("TimescaleStore", "(config=None)"),
    ("OrderResult", None), ("OpenOrder", None), ("FillRecord", None),
    ("HyperliquidTrader", "(private_key, testnet=False, load_metadata=True)"),
    ("DbOrderRecord", None), ("DbFillRecord", None), ("PnlSummary", None),
    ("TradeMonitor", "(connection_string, testnet=False, pool_size=4)"),
    ("EngineConfig", "(instance_id=..., max_events_per_tick=1000, enable_event_log=True, simulated_mode=False, "
                     "initial_capital=100000.0, max_open_positions=10, max_leverage=10.0)"),
    ("EngineState", None),
    ("Engine", "(config)"),
    ("LiveNodeState", None),
    ("LiveNodeConfig", "(instance_id, venue, api_key=None, api_secret=None, use_testnet=False, "
                       "initial_capital=100000.0, max_position_notional=50000.0, max_daily_loss=5000.0, "
                       "max_leverage=10.0, circuit_breaker_threshold=5, circuit_breaker_recovery_ms=30000, "
                       "reconnect_initial_delay_ms=1000, reconnect_max_delay_ms=30000, paper_trading=True)"),
    ("CircuitState", None),
    ("LiveNode", "(config)"),
]

NAMES = [name for name, _ in CLASSES]

# The classes whose fields are all writable; every other field is read-only.
WRITABLE = {
    "EngineConfig", "LiveNodeConfig", "HyperliquidConfig", "TimescaleConfig", "PostgresEventStoreConfig",
    "BacktestConfig", "RiskConfig", "DynamicLimitsConfig", "VarConfig", "TwapParams", "VwapParams",
    "IcebergParams", "AdaptiveParams", "StressTestParams", "MarketConditions",
}
SIGNATURES = dict(CLASSES)

TRADE_MONITOR_DOC = (
    "Database-backed monitor for Hyperliquid orders and fills.\n\n"
    "Requires a PostgreSQL (or TimescaleDB) connection.  Creates the\n"
    "``hl_orders`` and ``hl_fills`` tables automatically on first use."
)

ENUMS = {
    "Venue": ["Hyperliquid", "Lighter", "Polymarket", "Simulated"],
    "InstrumentType": ["Perp", "Spot"],
    "OrderSide": ["Buy", "Sell"],
    "OrderType": ["Market", "Limit"],
    "TimeInForce": ["GTC", "IOC", "FOK"],
    "OrderState": ["New", "Submitted", "Accepted", "PartiallyFilled", "Filled", "PendingCancel", "Canceled",
                   "Rejected", "Expired"],
    "PositionSide": ["Flat", "Long", "Short"],
    "SubscriptionType": ["Trades", "Quotes", "OrderBook", "Bars"],
    "Network": ["Mainnet", "Testnet"],
    "FillModel": ["Immediate", "NextTick", "Probabilistic", "OrderBook"],
    "LatencyModel": ["Zero", "Fixed", "Uniform", "LogNormal"],
    "ExecutionState": ["Pending", "Active", "Paused", "Completed", "Cancelled", "Failed"],
    "AdaptiveMode": ["Passive", "Neutral", "Aggressive", "Opportunistic"],
    "AllocationMethod": ["Equal", "RiskParity", "PerformanceWeighted", "VolatilityAdjusted", "Kelly", "Fixed"],
    "StrategyState": ["Active", "Paused", "Disabled", "Liquidating", "Error"],
    "VarMethod": ["Historical", "Parametric", "MonteCarlo"],
    "VolatilityRegime": ["Low", "Normal", "High", "Extreme"],
    "StressScenario": ["FlashCrash", "MarketCorrection", "LiquidityCrisis", "VolatilitySpike", "RateShock",
                       "BlackSwan", "Custom"],
    "RiskLimitCheckResult": ["Allowed", "ReduceSize", "Rejected"],
    "EngineState": ["Idle", "Starting", "Running", "Stopping", "Stopped", "Paused"],
    "LiveNodeState": ["Disconnected", "Connecting", "Connected", "Trading", "Error", "ShuttingDown"],
    "CircuitState": ["Closed", "Open", "HalfOpen"],
}
