/*
 * Keeps orders and fills in two PostgreSQL tables and sums the fills into profit and loss per
 * coin. The column arrays drive the whole-row statements: the same array gives the column list,
 * the placeholders, the bound values and the reading of results, so these agree by construction.
 * Operations bind their parameters and go through run(), which borrows a pooled connection for one
 * statement; reads add query(), which turns the result into rows. create() applies the schema
 * before it hands out a store, so the operations can rely on the tables.
 */
#include "persistence/trade_monitor_store.hpp"

#include <iterator>
#include <string>
#include <utility>

#include "core_types/log.hpp"
#include "persistence/log_targets.hpp"
#include "persistence/sql.hpp"
#include "persistence/sql_columns.hpp"
#include "persistence/store_setup.hpp"

namespace vaskor::persistence {

// IF NOT EXISTS leaves a table that is already there as it is, so a column added to this text does
// not reach an existing database. The keys begin with the time, and the ON CONFLICT clauses of the
// inserts name exactly these key columns; a changed key needs a changed clause. The (coin, time
// DESC) indexes suit the reads of one coin, newest first.
const char* const kTradeMonitorSchema = R"sql(
CREATE TABLE IF NOT EXISTS hl_orders (
    time            TIMESTAMPTZ      NOT NULL,
    cloid           TEXT             NOT NULL,
    order_id        BIGINT,
    coin            TEXT             NOT NULL,
    side            TEXT             NOT NULL,
    order_type      TEXT             NOT NULL,
    size            DOUBLE PRECISION NOT NULL,
    price           DOUBLE PRECISION,
    reduce_only     BOOLEAN          NOT NULL DEFAULT FALSE,
    status          TEXT             NOT NULL,
    filled_size     DOUBLE PRECISION NOT NULL DEFAULT 0,
    avg_fill_price  DOUBLE PRECISION,
    is_testnet      BOOLEAN          NOT NULL DEFAULT FALSE,
    PRIMARY KEY (time, cloid)
);
CREATE INDEX IF NOT EXISTS idx_hl_orders_coin ON hl_orders (coin, time DESC);
CREATE INDEX IF NOT EXISTS idx_hl_orders_status ON hl_orders (status);
CREATE INDEX IF NOT EXISTS idx_hl_orders_cloid ON hl_orders (cloid);

CREATE TABLE IF NOT EXISTS hl_fills (
    time        TIMESTAMPTZ      NOT NULL,
    order_id    BIGINT           NOT NULL,
    coin        TEXT             NOT NULL,
    side        TEXT             NOT NULL,
    price       DOUBLE PRECISION NOT NULL,
    size        DOUBLE PRECISION NOT NULL,
    fee         DOUBLE PRECISION NOT NULL,
    cloid       TEXT,
    is_testnet  BOOLEAN          NOT NULL DEFAULT FALSE,
    PRIMARY KEY (time, order_id, coin)
);
CREATE INDEX IF NOT EXISTS idx_hl_fills_coin ON hl_fills (coin, time DESC);
CREATE INDEX IF NOT EXISTS idx_hl_fills_cloid ON hl_fills (cloid);
)sql";

namespace {

constexpr const char* kLogTarget = log_targets::kTradeMonitor;

// The tables' columns in table order, each row struct's member beside its column.
constexpr sql::Column kOrderColumns[] = {
    sql::timestamptz_column<&OrderRow::time_us>("time"),
    sql::column<&OrderRow::cloid>("cloid"),
    sql::column<&OrderRow::order_id>("order_id"),
    sql::column<&OrderRow::coin>("coin"),
    sql::column<&OrderRow::side>("side"),
    sql::column<&OrderRow::order_type>("order_type"),
    sql::column<&OrderRow::size>("size"),
    sql::column<&OrderRow::price>("price"),
    sql::column<&OrderRow::reduce_only>("reduce_only"),
    sql::column<&OrderRow::status>("status"),
    sql::column<&OrderRow::filled_size>("filled_size"),
    sql::column<&OrderRow::avg_fill_price>("avg_fill_price"),
    sql::column<&OrderRow::is_testnet>("is_testnet"),
};

// The order here fixes the placeholder numbers and the positions at which results are read. A new
// member of FillRow is neither written nor read until it has an entry here and a column in the
// schema.
constexpr sql::Column kFillColumns[] = {
    sql::timestamptz_column<&FillRow::time_us>("time"),
    sql::column<&FillRow::order_id>("order_id"),
    sql::column<&FillRow::coin>("coin"),
    sql::column<&FillRow::side>("side"),
    sql::column<&FillRow::price>("price"),
    sql::column<&FillRow::size>("size"),
    sql::column<&FillRow::fee>("fee"),
    sql::column<&FillRow::cloid>("cloid"),
    sql::column<&FillRow::is_testnet>("is_testnet"),
};

// The statements over whole rows, their column lists taken from the declarations above.
struct RowStatements {
  // Parameters are the columns of kOrderColumns in order, $1 being the time.
  std::string insert_order;
  // $1 is the network flag.
  std::string open_orders;
  // $1 is the network flag, $2 the limit.
  std::string orders_all;
  // $1 is the coin, which moves the network flag to $2 and the limit to $3.
  std::string orders_of_coin;
  // Parameters are the columns of kFillColumns in order.
  std::string insert_fill;
  // Numbered like orders_all, so get_fills() binds the same way as get_orders().
  std::string fills_all;
  // Numbered like orders_of_coin.
  std::string fills_of_coin;
};

// The texts are built on the first call and kept until the program ends. Initialization of a local
// static is thread-safe, and the strings do not change afterwards, so the c_str() pointers given
// to run() stay valid.
const RowStatements& row_statements() {
  static const RowStatements statements = [] {
    const std::string orders = sql::column_list(kOrderColumns);
    const std::string fills = sql::column_list(kFillColumns);
    const std::string select_orders = "SELECT " + orders + " FROM hl_orders WHERE ";
    const std::string select_fills = "SELECT " + fills + " FROM hl_fills WHERE ";
    RowStatements s;
    // Recording the same (time, cloid) again overwrites only the order id, status, filled size and
    // average price; coin, side, size and the rest keep their first values. An absent order id in
    // the new row clears the stored one here, unlike in kUpdateStatus.
    s.insert_order = "INSERT INTO hl_orders (" + orders + ") VALUES (" + sql::placeholders(std::size(kOrderColumns)) +
                     ") ON CONFLICT (time, cloid) DO UPDATE SET order_id = EXCLUDED.order_id, "
                     "status = EXCLUDED.status, filled_size = EXCLUDED.filled_size, "
                     "avg_fill_price = EXCLUDED.avg_fill_price";
    // The two words match DbOrderRecord::is_open(), and the comparison is case-sensitive.
    s.open_orders = select_orders + "status IN ('submitted', 'open') AND is_testnet = $1 ORDER BY time DESC";
    s.orders_all = select_orders + "is_testnet = $1 ORDER BY time DESC LIMIT $2";
    s.orders_of_coin = select_orders + "coin = $1 AND is_testnet = $2 ORDER BY time DESC LIMIT $3";
    // A second fill with the same time, order id and coin is dropped and the first row stays. The
    // statement still succeeds, so record_fill() reports no error for it.
    s.insert_fill = "INSERT INTO hl_fills (" + fills + ") VALUES (" + sql::placeholders(std::size(kFillColumns)) +
                    ") ON CONFLICT (time, order_id, coin) DO NOTHING";
    s.fills_all = select_fills + "is_testnet = $1 ORDER BY time DESC LIMIT $2";
    s.fills_of_coin = select_fills + "coin = $1 AND is_testnet = $2 ORDER BY time DESC LIMIT $3";
    return s;
  }();
  return statements;
}

// COALESCE keeps the stored order id when $2 is NULL. The average price has no such guard: an
// absent value clears what was stored. Filled size is a new total that replaces the old one, not
// an amount added to it.
constexpr const char* kUpdateStatus =
    "UPDATE hl_orders SET status = $1, order_id = COALESCE($2, order_id), filled_size = $3, "
    "avg_fill_price = $4 WHERE cloid = $5";

// A macro, so that the two statements below can be joined from literals at compile time; the space
// after hl_fills separates it from the WHERE that follows. A side other than exactly 'buy' or
// 'sell' adds to neither notional, but its fee still counts. The order of the four columns is the
// order in which read_pnl() reads them.
#define VASKOR_PNL_SELECT                                                     \
  "SELECT coin, "                                                             \
  "SUM(CASE WHEN side = 'buy' THEN price * size ELSE 0 END) AS buy_n, "       \
  "SUM(CASE WHEN side = 'sell' THEN price * size ELSE 0 END) AS sell_n, "     \
  "SUM(fee) AS total_fee FROM hl_fills "
// $1 is the network flag. A coin without fills on that network has no row.
constexpr const char* kPnlAll = VASKOR_PNL_SELECT "WHERE is_testnet = $1 GROUP BY coin ORDER BY coin";
// Grouping by the one coin gives a single row, or none at all when it has no fills.
constexpr const char* kPnlOfCoin = VASKOR_PNL_SELECT "WHERE coin = $1 AND is_testnet = $2 GROUP BY coin";

// Gives the column array to the generic reader in a form that query() can take as its `read`
// argument.
DbResult<std::vector<OrderRow>> read_orders(const PGresult* result) {
  return sql::read_rows<OrderRow>(result, kOrderColumns);
}

DbResult<std::vector<FillRow>> read_fills(const PGresult* result) {
  return sql::read_rows<FillRow>(result, kFillColumns);
}

// Reads by position instead of through a column array, since two members of PnlRow are computed
// here and have no column.
DbResult<std::vector<PnlRow>> read_pnl(const PGresult* result) {
  using namespace sql;
  // The types follow the select list: the coin, then three sums of DOUBLE PRECISION. A statement
  // with other columns is refused before a value is read.
  if (auto ok = check_columns(result, {kText, kFloat8, kFloat8, kFloat8}); !ok)
    return std::unexpected(std::move(ok.error()));
  std::vector<PnlRow> rows;
  const int count = PQntuples(result);
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    RowReader row(result, r);
    PnlRow pnl;
    pnl.coin = row.text(0);
    // A sum over no non-null values is NULL: read as 0.0.
    pnl.buy_notional = row.opt_float8(1).value_or(0.0);
    pnl.sell_notional = row.opt_float8(2).value_or(0.0);
    pnl.total_fee = row.opt_float8(3).value_or(0.0);
    // Asked once after the reads of a row, so a row with a failed read is not added and the whole
    // call fails instead of returning part of the summary.
    if (row.failure()) return std::unexpected(*row.failure());
    // Plain cash flow over the fills: buys of 100, sells of 130 and fees of 2 give 30 realized and
    // 28 net. Buys of 100 with no sells yet give -100.
    pnl.realized_pnl = pnl.sell_notional - pnl.buy_notional;
    pnl.net_pnl = pnl.realized_pnl - pnl.total_fee;
    rows.push_back(std::move(pnl));
  }
  return rows;
}

// Takes a connection and runs one statement on it. A statement failure is put under
// `failed` when given; a connection that cannot be taken fails with the pool's text.
DbResult<sql::Result> run(ConnectionPool& pool, const char* statement, const sql::Params& params,
                          const char* failed = nullptr) {
  // The connection is held until this function returns. A libpq result does not depend on its
  // connection, so callers can read it afterwards.
  auto conn = pool.get();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto result = sql::exec(conn->get(), statement, params);
  // The inserts and the update pass `failed`; query() does not, so a failed read keeps the
  // statement's own error.
  if (!result && failed) return std::unexpected(wrap_error(failed, result.error()));
  return result;
}

// `read` gets a pointer that is valid only while `result` lives in this call, so the rows it
// returns must own their data, as the row structs do with std::string.
template <class Rows, class Read>
DbResult<Rows> query(ConnectionPool& pool, const char* statement, const sql::Params& params, Read read) {
  auto result = run(pool, statement, params);
  if (!result) return std::unexpected(std::move(result.error()));
  return read(result->get());
}

}  // namespace

DbResult<TradeMonitorStore> TradeMonitorStore::create(std::string_view connection_string,
                                                      std::uint64_t pool_size) {
  static constexpr SetupTexts kTexts{"invalid connection string", "failed to create trade monitor connection pool",
                                     "failed to connect to database"};
  auto opened = open_store_pool(connection_string, pool_size, kTexts);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Runs on the connection already taken while opening the pool. If it fails no store is returned,
  // and the constructor is private, so a caller cannot get a store whose schema step failed.
  if (auto ok = apply_schema(opened->first.get(), kTradeMonitorSchema); !ok)
    return std::unexpected(wrap_error("failed to initialize trade monitor schema", ok.error()));
  VASKOR_LOG(log::Level::Info, kLogTarget, "Trade monitor schema initialized");
  return TradeMonitorStore(std::move(opened->pool));
}

DbResult<void> TradeMonitorStore::record_order(const OrderRow& order) const {
  sql::Params params;
  sql::bind_row(params, kOrderColumns, &order);
  // The bound values and the statement come from the same array, kOrderColumns, so value n belongs
  // to placeholder n.
  auto result = run(*pool_, row_statements().insert_order.c_str(), params, "failed to record order");
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

DbResult<std::uint64_t> TradeMonitorStore::update_order_status(std::string_view cloid, std::string_view status,
                                                               std::optional<std::int64_t> order_id,
                                                               double filled_size,
                                                               std::optional<double> avg_fill_price) const {
  sql::Params params;
  // Bound in the order of $1 to $5 in kUpdateStatus, which puts the cloid last although it is the
  // first argument.
  params.text(status).opt_int8(order_id).float8(filled_size).opt_float8(avg_fill_price).text(cloid);
  auto result = run(*pool_, kUpdateStatus, params, "failed to update order status");
  if (!result) return std::unexpected(std::move(result.error()));
  // An unknown cloid is not an error: the statement succeeds with 0 rows, and the caller has to
  // check the count.
  return sql::affected_rows(result->get());
}

// Success means that the fill is in the table, whether this call or an earlier one put it there.
DbResult<void> TradeMonitorStore::record_fill(const FillRow& fill) const {
  sql::Params params;
  sql::bind_row(params, kFillColumns, &fill);
  auto result = run(*pool_, row_statements().insert_fill.c_str(), params, "failed to record fill");
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

DbResult<std::vector<OrderRow>> TradeMonitorStore::get_open_orders(bool is_testnet) const {
  sql::Params params;
  params.boolean(is_testnet);
  return query<std::vector<OrderRow>>(*pool_, row_statements().open_orders.c_str(), params, read_orders);
}

DbResult<std::vector<OrderRow>> TradeMonitorStore::get_orders(std::optional<std::string_view> coin,
                                                              std::int64_t limit, bool is_testnet) const {
  sql::Params params;
  // The coin must be bound first, as it is $1 when given. With coin "BTC" and limit 50 the values
  // are BTC, flag, 50; without a coin they are flag, 50.
  if (coin) params.text(*coin);
  params.boolean(is_testnet).int8(limit);
  const RowStatements& statements = row_statements();
  // Must test the same condition as the binding above, or the values would not fit the
  // placeholders. Both choices are strings of the static object, so the reference copies nothing.
  const std::string& statement = coin ? statements.orders_of_coin : statements.orders_all;
  return query<std::vector<OrderRow>>(*pool_, statement.c_str(), params, read_orders);
}

// A limit of 0 gives no rows, and PostgreSQL refuses a negative one, which comes back as an error.
DbResult<std::vector<FillRow>> TradeMonitorStore::get_fills(std::optional<std::string_view> coin,
                                                            std::int64_t limit, bool is_testnet) const {
  sql::Params params;
  if (coin) params.text(*coin);
  params.boolean(is_testnet).int8(limit);
  const RowStatements& statements = row_statements();
  const std::string& statement = coin ? statements.fills_of_coin : statements.fills_all;
  return query<std::vector<FillRow>>(*pool_, statement.c_str(), params, read_fills);
}

DbResult<std::vector<PnlRow>> TradeMonitorStore::get_pnl_summary(std::optional<std::string_view> coin,
                                                                 bool is_testnet) const {
  sql::Params params;
  if (coin) params.text(*coin);
  params.boolean(is_testnet);
  // Without a coin the flag is $1, with one it is $2, in step with the binding above.
  return query<std::vector<PnlRow>>(*pool_, coin ? kPnlOfCoin : kPnlAll, params, read_pnl);
}

}  // namespace vaskor::persistence
