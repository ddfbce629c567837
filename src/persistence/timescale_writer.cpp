/*
 * Opens a connection pool, prepares the database on the pool's first connection and then writes
 * market data one row per call. Set-up goes through the portable tables, a check that TimescaleDB
 * can be loaded, and the TimescaleDB statements; each stage needs the one before it, and a failure
 * is logged while the writer is still created. Thus a working writer does not prove that the
 * schema is complete: a missing table shows up later as the error of an insert. The four insert
 * methods bind their row in the column order of their statement and share one helper that borrows
 * a connection and reports the outcome.
 */
#include "persistence/timescale_writer.hpp"

#include <libpq-fe.h>

#include <string>
#include <utility>

#include "core_types/log.hpp"
#include "persistence/log_targets.hpp"
#include "persistence/sql.hpp"
#include "persistence/store_setup.hpp"
#include "persistence/timescale_schema.hpp"

namespace vaskor::persistence {
namespace {

constexpr const char* kLogTarget = log_targets::kTimescale;

// A second quote for the same time, venue and symbol overwrites the four prices and sizes, so the
// last one written wins. instrument_type is neither in the conflict key nor in the SET list, so
// the stored value stays as first inserted.
constexpr const char* kInsertQuote =
    "INSERT INTO quotes (time, venue, symbol, instrument_type, bid_price, bid_size, ask_price, ask_size) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
    "ON CONFLICT (time, venue, symbol) DO UPDATE SET bid_price = EXCLUDED.bid_price, "
    "bid_size = EXCLUDED.bid_size, ask_price = EXCLUDED.ask_price, ask_size = EXCLUDED.ask_size";

// Unlike the other three inserts, a repeated key leaves the stored trade untouched. The skipped
// insert still counts as success, so sending the same trade twice is harmless and the caller is
// not told which case occurred.
constexpr const char* kInsertTrade =
    "INSERT INTO trades (time, venue, symbol, instrument_type, trade_id, side, price, size, is_buyer_maker) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
    "ON CONFLICT (time, venue, symbol, trade_id) DO NOTHING";

// Sending a candle again replaces all its figures, which lets a bar be rewritten as it develops.
// The optional columns are replaced too: a later row without trade_count or vwap sets them back to
// NULL, even if values were stored before.
constexpr const char* kInsertCandle =
    "INSERT INTO market_ticks (time, venue, symbol, instrument_type, open, high, low, close, volume, "
    "trade_count, vwap) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
    "ON CONFLICT (time, venue, symbol, instrument_type) DO UPDATE SET open = EXCLUDED.open, "
    "high = EXCLUDED.high, low = EXCLUDED.low, close = EXCLUDED.close, volume = EXCLUDED.volume, "
    "trade_count = EXCLUDED.trade_count, vwap = EXCLUDED.vwap";

// As with candles, an absent next_funding_time in a later row clears the stored one, because
// EXCLUDED carries the NULL.
constexpr const char* kInsertFundingRate =
    "INSERT INTO funding_rates (time, venue, symbol, rate, next_funding_time) VALUES ($1, $2, $3, $4, $5) "
    "ON CONFLICT (time, venue, symbol) DO UPDATE SET rate = EXCLUDED.rate, "
    "next_funding_time = EXCLUDED.next_funding_time";

// The connection is borrowed for this one statement and held in conn until the function returns,
// after the result has been checked. Failure to get a connection and failure of the statement both
// come back as the error, with no retry. The result itself is dropped, since these inserts return
// no rows.
DbResult<void> execute(ConnectionPool& pool, const char* statement, const sql::Params& params) {
  auto conn = pool.get();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto result = sql::exec(conn->get(), statement, params);
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

void warn_schema_failure(const std::string& reason) {
  VASKOR_LOG(log::Level::Warn, kLogTarget, "Failed to initialize TimescaleDB schema: " + reason);
}

void warn_features_missing() {
  VASKOR_LOG(log::Level::Warn, kLogTarget, "Some features may not work if TimescaleDB extension is not installed");
}

// Whether the TimescaleDB statements may be tried. A server that has the extension but
// does not preload its library ends any session that loads it (CREATE EXTENSION or any
// of its functions), which would take the pool's connection with it; so the library
// must be preloaded, which its loader's setting shows to any role.
DbResult<void> timescaledb_usable(pg_conn* conn) {
  // Both EXISTS expressions stand in a SELECT without FROM, so exactly one row comes back, even on
  // a server that knows nothing of TimescaleDB, and reading row 0 is valid. The query touches only
  // catalog views and calls no extension function, so it does not load the library itself.
  auto result = sql::exec(conn,
                          "SELECT EXISTS (SELECT FROM pg_available_extensions WHERE name = 'timescaledb'), "
                          "EXISTS (SELECT FROM pg_settings WHERE name = 'timescaledb.disable_load' "
                          "AND setting = 'off')",
                          sql::Params());
  if (!result) return std::unexpected(std::move(result.error()));
  sql::RowReader row(result->get(), 0);
  if (!row.boolean(0)) return std::unexpected(db_error("extension \"timescaledb\" is not available"));
  // This also covers a loader that is present but has disable_load set to something other than
  // 'off': the setting's row exists, yet the second column is false.
  if (!row.boolean(1))
    return std::unexpected(db_error("the timescaledb library is not preloaded (shared_preload_libraries)"));
  return {};
}

// Creates the extension if need be, then runs the TimescaleDB statements in one
// transaction behind the set-up lock, each in a savepoint of its own so that one refused
// statement does not undo the others. Warns once per failure; returns the count.
std::size_t apply_timescale_statements(pg_conn* conn) {
  // BEGIN and the lock travel in one script, and the explicit BEGIN keeps the transaction open
  // afterwards. The lock thus lasts until COMMIT or ROLLBACK below, and another process starting
  // at the same time waits here.
  std::string begin = "BEGIN; ";
  begin += kTakeSchemaLock;
  // If taking the lock fails after BEGIN succeeded, the session is left in an aborted transaction
  // that refuses further work. The ROLLBACK clears it before the connection is used again.
  if (auto ok = sql::exec_script(conn, begin.c_str()); !ok) {
    warn_schema_failure(ok.error().message);
    (void)sql::exec_script(conn, "ROLLBACK");
    return 1;
  }
  std::size_t failures = 0;
  auto run = [&](const char* statement) {
    // The server stops a script at its first error, so when the statement fails the RELEASE after
    // it does not run and the savepoint remains. The failure branch then rolls back to it, which
    // makes the transaction usable again, and releases it so that the next step can reuse the
    // name.
    std::string text = "SAVEPOINT timescaledb_step; ";
    text += statement;
    text += "; RELEASE SAVEPOINT timescaledb_step";
    auto ok = sql::exec_script(conn, text.c_str());
    if (!ok) {
      ++failures;
      warn_schema_failure(ok.error().message);
      (void)sql::exec_script(conn, "ROLLBACK TO SAVEPOINT timescaledb_step; RELEASE SAVEPOINT timescaledb_step");
    }
    return ok.has_value();
  };
  // The other statements need the extension's functions, so when it cannot be created they are
  // skipped and the failure is counted once instead of once per statement.
  if (run("CREATE EXTENSION IF NOT EXISTS timescaledb")) {
    for (const char* statement : timescale_statements()) {
      // A lost connection would make every remaining statement fail with its own warning. If it
      // drops during the third statement, that one is warned about, the loop ends before the
      // fourth, and the failing COMMIT adds one more, so the count returned is 2.
      if (PQstatus(conn) != CONNECTION_OK) break;
      run(statement);
    }
  }
  // COMMIT is sent even after refused statements: those were undone to their savepoints, so it
  // keeps the ones that worked and releases the lock. If COMMIT itself fails, none of them is
  // kept.
  if (auto ok = sql::exec_script(conn, "COMMIT"); !ok) {
    ++failures;
    warn_schema_failure(ok.error().message);
  }
  return failures;
}

}  // namespace

DbResult<TimescaleWriter> TimescaleWriter::create(const TimescaleConfig& config) {
  // The null entries let the error of the connection-string parser or of the pool stand as the
  // message; only a pool that cannot be built gets a text of its own.
  static constexpr SetupTexts kTexts{nullptr, "failed to create TimescaleDB connection pool", nullptr};
  auto opened = open_store_pool(config.connection_string, config.pool_size, kTexts);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The outcome is not returned, so create fails only when the pool or its first connection cannot
  // be had, not when the schema is incomplete.
  init_schema(opened->first.get());
  return TimescaleWriter(std::move(opened->pool));
}

void TimescaleWriter::init_schema(pg_conn* conn) {
  VASKOR_LOG(log::Level::Info, kLogTarget, "Initializing TimescaleDB schema...");
  // The tables come first because create_hypertable needs them to exist, and in a transaction of
  // their own so that they remain when the TimescaleDB part is refused. If the script fails,
  // nothing it did in this run is kept and the later stages are skipped.
  if (auto ok = apply_schema(conn, kMarketDataTables); !ok) {
    warn_schema_failure(ok.error().message);
    warn_features_missing();
    return;
  }
  if (auto usable = timescaledb_usable(conn); !usable) {
    warn_schema_failure(usable.error().message);
    warn_features_missing();
    return;
  }
  // Each failed statement has already been logged with its reason, so only the general hint is
  // added. The success message below is reached only when the count is zero.
  if (apply_timescale_statements(conn) > 0) {
    warn_features_missing();
    return;
  }
  VASKOR_LOG(log::Level::Info, kLogTarget, "TimescaleDB schema initialized successfully");
}

DbResult<void> TimescaleWriter::insert_quote(const QuoteRow& row) const {
  sql::Params params;
  // The calls follow the column list of kInsertQuote, with the first value going to $1 and the
  // eighth to $8. Swapping two float8 calls would still be accepted by the database and would
  // store, say, the bid size as the bid price.
  params.timestamptz(row.time_us)
      .text(row.venue)
      .text(row.symbol)
      .text(row.instrument_type)
      .float8(row.bid_price)
      .float8(row.bid_size)
      .float8(row.ask_price)
      .float8(row.ask_size);
  return execute(*pool_, kInsertQuote, params);
}

DbResult<void> TimescaleWriter::insert_trade(const TradeRow& row) const {
  sql::Params params;
  params.timestamptz(row.time_us)
      .text(row.venue)
      .text(row.symbol)
      .text(row.instrument_type)
      .opt_text(row.trade_id)
      .text(row.side)
      .float8(row.price)
      .float8(row.size)
      .opt_boolean(row.is_buyer_maker);
  return execute(*pool_, kInsertTrade, params);
}

DbResult<void> TimescaleWriter::insert_candle(const CandleRow& row) const {
  sql::Params params;
  // The order again mirrors the statement's columns. The last two values are optional and reach
  // the database as NULL when absent, which their columns allow.
  params.timestamptz(row.time_us)
      .text(row.venue)
      .text(row.symbol)
      .text(row.instrument_type)
      .float8(row.open)
      .float8(row.high)
      .float8(row.low)
      .float8(row.close)
      .float8(row.volume)
      .opt_int4(row.trade_count)
      .opt_float8(row.vwap);
  return execute(*pool_, kInsertCandle, params);
}

DbResult<void> TimescaleWriter::insert_funding_rate(const FundingRateRow& row) const {
  sql::Params params;
  // funding_rates has no instrument_type column, so this row binds five values, with the rate
  // directly after the symbol.
  params.timestamptz(row.time_us)
      .text(row.venue)
      .text(row.symbol)
      .float8(row.rate)
      .opt_timestamptz(row.next_funding_time_us);
  return execute(*pool_, kInsertFundingRate, params);
}

}  // namespace vaskor::persistence
