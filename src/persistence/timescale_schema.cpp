/*
 * Holds the market-data schema as SQL text and runs none of it. The table script is one string
 * meant for a single batch, while the TimescaleDB statements are separate entries that are handed
 * out in array order as a span. The two halves depend on each other by name: each hypertable call
 * and compression step refers to a table that the script must already have created, and the bar
 * views read from trades. A table added to one half therefore usually needs its entries in the
 * other. Including the header also gives the script constant its external linkage, since a const
 * object at namespace scope would otherwise stay private to this translation unit.
 */
#include "persistence/timescale_schema.hpp"

#include <array>

namespace vaskor::persistence {

// Every primary key contains time, because create_hypertable later partitions each table on that
// column and rejects a unique key without it. The keys of quotes, trades, market_ticks and
// funding_rates are also the ON CONFLICT targets of the writer's inserts; PostgreSQL refuses such
// an insert when no unique key matches its target, so change both together. IF NOT EXISTS looks
// only at the name: a column or key edited here reaches new databases, while an existing table
// keeps its old shape without an error. The secondary indexes end in time DESC, which suits
// reading the newest rows of one venue and symbol or one strategy.
const char* const kMarketDataTables = R"sql(
-- ============================================================
-- Market data
-- ============================================================

-- OHLCV candles
CREATE TABLE IF NOT EXISTS market_ticks (
    time             TIMESTAMPTZ      NOT NULL,
    venue            TEXT             NOT NULL,
    symbol           TEXT             NOT NULL,
    instrument_type  TEXT             NOT NULL,
    open             DOUBLE PRECISION NOT NULL,
    high             DOUBLE PRECISION NOT NULL,
    low              DOUBLE PRECISION NOT NULL,
    close            DOUBLE PRECISION NOT NULL,
    volume           DOUBLE PRECISION NOT NULL,
    trade_count      INTEGER,
    vwap             DOUBLE PRECISION,
    PRIMARY KEY (time, venue, symbol, instrument_type)
);
CREATE INDEX IF NOT EXISTS idx_market_ticks_venue_symbol ON market_ticks (venue, symbol, time DESC);
CREATE INDEX IF NOT EXISTS idx_market_ticks_symbol ON market_ticks (symbol, time DESC);

-- Trade prints
CREATE TABLE IF NOT EXISTS trades (
    time             TIMESTAMPTZ      NOT NULL,
    venue            TEXT             NOT NULL,
    symbol           TEXT             NOT NULL,
    instrument_type  TEXT             NOT NULL,
    trade_id         TEXT,
    side             TEXT             NOT NULL,
    price            DOUBLE PRECISION NOT NULL,
    size             DOUBLE PRECISION NOT NULL,
    is_buyer_maker   BOOLEAN,
    PRIMARY KEY (time, venue, symbol, trade_id)
);
CREATE INDEX IF NOT EXISTS idx_trades_venue_symbol ON trades (venue, symbol, time DESC);

-- Order book snapshots
CREATE TABLE IF NOT EXISTS order_book_snapshots (
    time             TIMESTAMPTZ NOT NULL,
    venue            TEXT        NOT NULL,
    symbol           TEXT        NOT NULL,
    instrument_type  TEXT        NOT NULL,
    bids             JSONB       NOT NULL,
    asks             JSONB       NOT NULL,
    sequence_number  BIGINT,
    PRIMARY KEY (time, venue, symbol)
);
CREATE INDEX IF NOT EXISTS idx_orderbook_venue_symbol ON order_book_snapshots (venue, symbol, time DESC);

-- Best bid and offer
CREATE TABLE IF NOT EXISTS quotes (
    time             TIMESTAMPTZ      NOT NULL,
    venue            TEXT             NOT NULL,
    symbol           TEXT             NOT NULL,
    instrument_type  TEXT             NOT NULL,
    bid_price        DOUBLE PRECISION NOT NULL,
    bid_size         DOUBLE PRECISION NOT NULL,
    ask_price        DOUBLE PRECISION NOT NULL,
    ask_size         DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (time, venue, symbol)
);
CREATE INDEX IF NOT EXISTS idx_quotes_venue_symbol ON quotes (venue, symbol, time DESC);

-- Funding rates of perpetual futures
CREATE TABLE IF NOT EXISTS funding_rates (
    time               TIMESTAMPTZ      NOT NULL,
    venue              TEXT             NOT NULL,
    symbol             TEXT             NOT NULL,
    rate               DOUBLE PRECISION NOT NULL,
    next_funding_time  TIMESTAMPTZ,
    PRIMARY KEY (time, venue, symbol)
);
CREATE INDEX IF NOT EXISTS idx_funding_venue_symbol ON funding_rates (venue, symbol, time DESC);

-- Indicator values (ATR, Bollinger Bands, ...)
CREATE TABLE IF NOT EXISTS indicators (
    time            TIMESTAMPTZ      NOT NULL,
    venue           TEXT             NOT NULL,
    symbol          TEXT             NOT NULL,
    indicator_name  TEXT             NOT NULL,
    period          INTEGER          NOT NULL,
    value           DOUBLE PRECISION NOT NULL,
    metadata        JSONB,
    PRIMARY KEY (time, venue, symbol, indicator_name, period)
);
CREATE INDEX IF NOT EXISTS idx_indicators_venue_symbol_name ON indicators (venue, symbol, indicator_name, time DESC);

-- ============================================================
-- Execution Tracking Tables
-- ============================================================

-- Execution-algorithm runs (TWAP, VWAP, iceberg, adaptive)
CREATE TABLE IF NOT EXISTS executions (
    id                        UUID DEFAULT gen_random_uuid(),
    time                      TIMESTAMPTZ      NOT NULL,
    execution_id              TEXT             NOT NULL,
    algo_type                 TEXT             NOT NULL,  -- 'twap', 'vwap', 'iceberg', 'adaptive'
    venue                     TEXT             NOT NULL,
    symbol                    TEXT             NOT NULL,
    side                      TEXT             NOT NULL,
    state                     TEXT             NOT NULL,  -- 'pending', 'active', 'completed', 'cancelled', 'failed'
    total_quantity            DOUBLE PRECISION NOT NULL,
    filled_quantity           DOUBLE PRECISION NOT NULL,
    remaining_quantity        DOUBLE PRECISION NOT NULL,
    avg_price                 DOUBLE PRECISION,
    arrival_price             DOUBLE PRECISION,
    implementation_shortfall  DOUBLE PRECISION,
    slippage_bps              DOUBLE PRECISION,
    algo_params               JSONB,
    start_time                TIMESTAMPTZ,
    end_time                  TIMESTAMPTZ,
    metadata                  JSONB,
    PRIMARY KEY (id, time)  -- a hypertable's unique keys must include its time column
);
CREATE INDEX IF NOT EXISTS idx_executions_id ON executions (execution_id, time DESC);
CREATE INDEX IF NOT EXISTS idx_executions_symbol ON executions (venue, symbol, time DESC);
CREATE INDEX IF NOT EXISTS idx_executions_algo ON executions (algo_type, time DESC);

-- Child orders of an execution
CREATE TABLE IF NOT EXISTS execution_slices (
    time               TIMESTAMPTZ      NOT NULL,
    execution_id       TEXT             NOT NULL,
    slice_index        INTEGER          NOT NULL,
    order_id           TEXT,
    target_quantity    DOUBLE PRECISION NOT NULL,
    filled_quantity    DOUBLE PRECISION NOT NULL,
    target_price       DOUBLE PRECISION,
    fill_price         DOUBLE PRECISION,
    state              TEXT             NOT NULL,
    market_conditions  JSONB,
    PRIMARY KEY (time, execution_id, slice_index)
);
CREATE INDEX IF NOT EXISTS idx_execution_slices_id ON execution_slices (execution_id, time DESC);

-- ============================================================
-- Portfolio Management Tables
-- ============================================================

CREATE TABLE IF NOT EXISTS strategy_performance (
    time                  TIMESTAMPTZ      NOT NULL,
    strategy_id           TEXT             NOT NULL,
    total_pnl             DOUBLE PRECISION NOT NULL,
    realized_pnl          DOUBLE PRECISION NOT NULL,
    unrealized_pnl        DOUBLE PRECISION NOT NULL,
    total_trades          BIGINT           NOT NULL,
    winning_trades        BIGINT           NOT NULL,
    win_rate              DOUBLE PRECISION NOT NULL,
    sharpe_ratio          DOUBLE PRECISION,
    max_drawdown_pct      DOUBLE PRECISION NOT NULL,
    current_drawdown_pct  DOUBLE PRECISION NOT NULL,
    profit_factor         DOUBLE PRECISION,
    avg_trade_pnl         DOUBLE PRECISION,
    capital_allocated     DOUBLE PRECISION NOT NULL,
    return_on_capital     DOUBLE PRECISION,
    state                 TEXT             NOT NULL,  -- 'active', 'paused', 'disabled', 'liquidating', 'error'
    PRIMARY KEY (time, strategy_id)
);
CREATE INDEX IF NOT EXISTS idx_strategy_performance_id ON strategy_performance (strategy_id, time DESC);

-- Positions aggregated across strategies
CREATE TABLE IF NOT EXISTS portfolio_positions (
    time                TIMESTAMPTZ      NOT NULL,
    venue               TEXT             NOT NULL,
    symbol              TEXT             NOT NULL,
    net_quantity        DOUBLE PRECISION NOT NULL,
    avg_entry_price     DOUBLE PRECISION NOT NULL,
    market_value        DOUBLE PRECISION NOT NULL,
    unrealized_pnl      DOUBLE PRECISION NOT NULL,
    realized_pnl        DOUBLE PRECISION NOT NULL,
    leverage            DOUBLE PRECISION,
    margin_used         DOUBLE PRECISION,
    strategy_breakdown  JSONB,  -- {"strategy_id": quantity, ...}
    PRIMARY KEY (time, venue, symbol)
);
CREATE INDEX IF NOT EXISTS idx_portfolio_positions_symbol ON portfolio_positions (venue, symbol, time DESC);

CREATE TABLE IF NOT EXISTS capital_allocations (
    time                   TIMESTAMPTZ      NOT NULL,
    strategy_id            TEXT             NOT NULL,
    allocation_method      TEXT             NOT NULL,  -- 'equal', 'risk_parity', 'performance', 'kelly', 'fixed'
    capital_allocated      DOUBLE PRECISION NOT NULL,
    allocation_pct         DOUBLE PRECISION NOT NULL,
    target_allocation_pct  DOUBLE PRECISION,
    rebalance_needed       BOOLEAN DEFAULT FALSE,
    metadata               JSONB,
    PRIMARY KEY (time, strategy_id)
);
CREATE INDEX IF NOT EXISTS idx_capital_allocations_strategy ON capital_allocations (strategy_id, time DESC);

CREATE TABLE IF NOT EXISTS netting_results (
    time                    TIMESTAMPTZ      NOT NULL,
    venue                   TEXT             NOT NULL,
    symbol                  TEXT             NOT NULL,
    gross_long              DOUBLE PRECISION NOT NULL,
    gross_short             DOUBLE PRECISION NOT NULL,
    net_position            DOUBLE PRECISION NOT NULL,
    netting_efficiency      DOUBLE PRECISION NOT NULL,
    capital_saved           DOUBLE PRECISION NOT NULL,
    strategy_contributions  JSONB,
    PRIMARY KEY (time, venue, symbol)
);

-- ============================================================
-- Risk Analytics Tables
-- ============================================================

-- Value at risk and conditional value at risk
CREATE TABLE IF NOT EXISTS risk_var (
    time                 TIMESTAMPTZ      NOT NULL,
    var_method           TEXT             NOT NULL,  -- 'historical', 'parametric', 'monte_carlo'
    confidence_level     DOUBLE PRECISION NOT NULL,
    holding_period_days  INTEGER          NOT NULL,
    var_value            DOUBLE PRECISION NOT NULL,
    var_pct              DOUBLE PRECISION NOT NULL,
    cvar_value           DOUBLE PRECISION,
    cvar_pct             DOUBLE PRECISION,
    component_var        JSONB,  -- {"symbol": var, ...}
    marginal_var         JSONB,  -- {"symbol": marginal_var, ...}
    portfolio_value      DOUBLE PRECISION,
    PRIMARY KEY (time, var_method, confidence_level)
);
CREATE INDEX IF NOT EXISTS idx_risk_var_method ON risk_var (var_method, time DESC);

-- Stress-scenario results
CREATE TABLE IF NOT EXISTS stress_tests (
    time                   TIMESTAMPTZ      NOT NULL,
    scenario               TEXT             NOT NULL,  -- 'flash_crash', 'market_correction', 'liquidity_crisis', ...
    description            TEXT,
    price_shock            DOUBLE PRECISION,
    volatility_multiplier  DOUBLE PRECISION,
    spread_widening_bps    DOUBLE PRECISION,
    liquidity_reduction    DOUBLE PRECISION,
    portfolio_pnl          DOUBLE PRECISION NOT NULL,
    portfolio_pnl_pct      DOUBLE PRECISION NOT NULL,
    position_impacts       JSONB,  -- [{"symbol": ..., "position": ..., "impact": ...}, ...]
    margin_call            BOOLEAN DEFAULT FALSE,
    liquidation            BOOLEAN DEFAULT FALSE,
    PRIMARY KEY (time, scenario)
);
CREATE INDEX IF NOT EXISTS idx_stress_tests_scenario ON stress_tests (scenario, time DESC);

-- Greeks of derivative and perpetual positions
CREATE TABLE IF NOT EXISTS portfolio_greeks (
    time            TIMESTAMPTZ      NOT NULL,
    venue           TEXT             NOT NULL,
    symbol          TEXT             NOT NULL,
    delta           DOUBLE PRECISION NOT NULL,
    gamma           DOUBLE PRECISION NOT NULL,
    vega            DOUBLE PRECISION NOT NULL,
    theta           DOUBLE PRECISION NOT NULL,
    rho             DOUBLE PRECISION NOT NULL,
    position_size   DOUBLE PRECISION,
    notional_value  DOUBLE PRECISION,
    PRIMARY KEY (time, venue, symbol)
);
CREATE INDEX IF NOT EXISTS idx_portfolio_greeks_symbol ON portfolio_greeks (venue, symbol, time DESC);

-- Dynamic risk limits
CREATE TABLE IF NOT EXISTS risk_limits (
    time                TIMESTAMPTZ      NOT NULL,
    volatility_regime   TEXT             NOT NULL,  -- 'low', 'normal', 'high', 'extreme'
    current_volatility  DOUBLE PRECISION NOT NULL,
    position_limit      DOUBLE PRECISION NOT NULL,
    daily_loss_limit    DOUBLE PRECISION NOT NULL,
    leverage_limit      DOUBLE PRECISION NOT NULL,
    drawdown_factor     DOUBLE PRECISION NOT NULL,
    trading_allowed     BOOLEAN          NOT NULL,
    adjustment_reason   TEXT,
    PRIMARY KEY (time)
);

-- Comprehensive risk reports
CREATE TABLE IF NOT EXISTS risk_reports (
    time                 TIMESTAMPTZ      NOT NULL,
    var_95               DOUBLE PRECISION NOT NULL,
    var_99               DOUBLE PRECISION NOT NULL,
    cvar_95              DOUBLE PRECISION,
    volatility_regime    TEXT             NOT NULL,
    current_volatility   DOUBLE PRECISION NOT NULL,
    trading_allowed      BOOLEAN          NOT NULL,
    position_limit       DOUBLE PRECISION,
    daily_loss_limit     DOUBLE PRECISION,
    leverage_limit       DOUBLE PRECISION,
    stress_test_summary  JSONB,  -- [{"scenario": ..., "pnl_pct": ...}, ...]
    alerts               JSONB,
    PRIMARY KEY (time)
);
)sql";

namespace {

// The OHLCV bars over trades for one bucket width, as a string literal.
#define VASKOR_TRADES_AGGREGATE(view, width)                              \
  "CREATE MATERIALIZED VIEW IF NOT EXISTS " view "\n"                     \
  "WITH (timescaledb.continuous) AS\n"                                    \
  "SELECT\n"                                                              \
  "    time_bucket('" width "', time) AS bucket,\n"                       \
  "    venue,\n"                                                          \
  "    symbol,\n"                                                         \
  "    instrument_type,\n"                                                \
  "    FIRST(price, time) AS open,\n"                                     \
  "    MAX(price) AS high,\n"                                             \
  "    MIN(price) AS low,\n"                                              \
  "    LAST(price, time) AS close,\n"                                     \
  "    SUM(size) AS volume,\n"                                            \
  "    COUNT(*) AS trade_count,\n"                                        \
  "    SUM(price * size) / NULLIF(SUM(size), 0) AS vwap\n"                \
  "FROM trades\n"                                                         \
  "GROUP BY bucket, venue, symbol, instrument_type\n"                     \
  "WITH NO DATA"

// Order matters: trades becomes a hypertable before the continuous aggregates read it, and
// compression is enabled before its policy is added. With if_not_exists, an existing policy keeps
// its interval, so editing '7 days' here does not alter a database already set up. migrate_data
// moves rows already stored in a plain table into chunks. In the bar views a trade at 10:07 falls
// into the 10:05 bucket of trades_5m; trades of 2 at 100 and 1 at 110 give a vwap of 310 / 3,
// about 103.33, and a total size of zero gives NULL instead of a division error. Keep the comma
// between entries, as adjacent literals would merge into one statement.
const std::array kTimescaleStatements = {
    // Market data
    "SELECT create_hypertable('market_ticks', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('trades', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('order_book_snapshots', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('quotes', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('funding_rates', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('indicators', 'time', if_not_exists => TRUE, migrate_data => TRUE)",

    // Continuous aggregates: OHLCV bars from trades. Created empty: filling one as it is
    // created cannot happen inside a transaction block. Refreshing fills them.
    VASKOR_TRADES_AGGREGATE("trades_1m", "1 minute"),
    VASKOR_TRADES_AGGREGATE("trades_5m", "5 minutes"),
    VASKOR_TRADES_AGGREGATE("trades_15m", "15 minutes"),
    VASKOR_TRADES_AGGREGATE("trades_1h", "1 hour"),

    // Compression is enabled on each hypertable before it takes a policy.
    "ALTER TABLE market_ticks SET (timescaledb.compress)",
    "SELECT add_compression_policy('market_ticks', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE trades SET (timescaledb.compress)",
    "SELECT add_compression_policy('trades', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE order_book_snapshots SET (timescaledb.compress)",
    "SELECT add_compression_policy('order_book_snapshots', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE quotes SET (timescaledb.compress)",
    "SELECT add_compression_policy('quotes', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE funding_rates SET (timescaledb.compress)",
    "SELECT add_compression_policy('funding_rates', INTERVAL '30 days', if_not_exists => TRUE)",
    "ALTER TABLE indicators SET (timescaledb.compress)",
    "SELECT add_compression_policy('indicators', INTERVAL '30 days', if_not_exists => TRUE)",

    // Retention policies (optional - delete data older than X days)
    // Uncomment to enable:
    // "SELECT add_retention_policy('market_ticks', INTERVAL '365 days', if_not_exists => TRUE)",
    // "SELECT add_retention_policy('trades', INTERVAL '90 days', if_not_exists => TRUE)",

    // Execution tracking, portfolio management and risk analytics
    "SELECT create_hypertable('executions', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('execution_slices', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('strategy_performance', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('portfolio_positions', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('capital_allocations', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('netting_results', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('risk_var', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('stress_tests', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('portfolio_greeks', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('risk_limits', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "SELECT create_hypertable('risk_reports', 'time', if_not_exists => TRUE, migrate_data => TRUE)",
    "ALTER TABLE executions SET (timescaledb.compress)",
    "SELECT add_compression_policy('executions', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE execution_slices SET (timescaledb.compress)",
    "SELECT add_compression_policy('execution_slices', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE strategy_performance SET (timescaledb.compress)",
    "SELECT add_compression_policy('strategy_performance', INTERVAL '30 days', if_not_exists => TRUE)",
    "ALTER TABLE portfolio_positions SET (timescaledb.compress)",
    "SELECT add_compression_policy('portfolio_positions', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE capital_allocations SET (timescaledb.compress)",
    "SELECT add_compression_policy('capital_allocations', INTERVAL '30 days', if_not_exists => TRUE)",
    "ALTER TABLE netting_results SET (timescaledb.compress)",
    "SELECT add_compression_policy('netting_results', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE risk_var SET (timescaledb.compress)",
    "SELECT add_compression_policy('risk_var', INTERVAL '30 days', if_not_exists => TRUE)",
    "ALTER TABLE stress_tests SET (timescaledb.compress)",
    "SELECT add_compression_policy('stress_tests', INTERVAL '30 days', if_not_exists => TRUE)",
    "ALTER TABLE portfolio_greeks SET (timescaledb.compress)",
    "SELECT add_compression_policy('portfolio_greeks', INTERVAL '7 days', if_not_exists => TRUE)",
    "ALTER TABLE risk_limits SET (timescaledb.compress)",
    "SELECT add_compression_policy('risk_limits', INTERVAL '30 days', if_not_exists => TRUE)",
    "ALTER TABLE risk_reports SET (timescaledb.compress)",
    "SELECT add_compression_policy('risk_reports', INTERVAL '30 days', if_not_exists => TRUE)",
};

#undef VASKOR_TRADES_AGGREGATE

}  // namespace

// The span points straight at the array, whose static storage keeps both the pointers and their
// texts valid for the whole run, so callers may hold it without copying. Its length follows the
// number of initializers, which means a statement added to the array is picked up with no count to
// update. The array itself is local to this translation unit, which leaves this function as the
// way to reach it.
std::span<const char* const> timescale_statements() { return kTimescaleStatements; }

}  // namespace vaskor::persistence
