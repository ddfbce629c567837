// The market-data writer behind TimescaleStore: a connection pool and four single-row
// upserts. Construction applies the market-data schema: its tables always, TimescaleDB's
// part where the extension can be used, warning about whatever fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/connection_pool.hpp"
#include "persistence/default_connections.hpp"
#include "persistence/error.hpp"

struct pg_conn;

namespace vaskor::persistence {

struct TimescaleConfig {
  std::string connection_string{default_timescale_connection_string()};
  std::uint64_t pool_size = 8;
  std::uint64_t batch_size = 5000;         // kept and shown only: every insert is sent at once
  std::uint64_t flush_interval_ms = 100;  // likewise
};

// Rows of the four tables. Times are UTC microseconds since the Unix epoch; texts are
// views the caller keeps alive for the call.
struct QuoteRow {
  std::int64_t time_us = 0;
  std::string_view venue, symbol, instrument_type;
  double bid_price = 0.0, bid_size = 0.0, ask_price = 0.0, ask_size = 0.0;
};

struct TradeRow {
  std::int64_t time_us = 0;
  std::string_view venue, symbol, instrument_type;
  std::optional<std::string_view> trade_id;
  std::string_view side;
  double price = 0.0, size = 0.0;
  std::optional<bool> is_buyer_maker;
};

struct CandleRow {
  std::int64_t time_us = 0;
  std::string_view venue, symbol, instrument_type;
  double open = 0.0, high = 0.0, low = 0.0, close = 0.0, volume = 0.0;
  std::optional<std::int32_t> trade_count;
  std::optional<double> vwap;
};

struct FundingRateRow {
  std::int64_t time_us = 0;
  std::string_view venue, symbol;
  double rate = 0.0;
  std::optional<std::int64_t> next_funding_time_us;
};

class TimescaleWriter {
 public:
  static DbResult<TimescaleWriter> create(const TimescaleConfig& config);

  // Creates the tables in one transaction, then, when TimescaleDB is there or can be
  // created, its statements one at a time; logs the outcome and never fails.
  static void init_schema(pg_conn* conn);

  DbResult<void> insert_quote(const QuoteRow& row) const;
  DbResult<void> insert_trade(const TradeRow& row) const;
  DbResult<void> insert_candle(const CandleRow& row) const;
  DbResult<void> insert_funding_rate(const FundingRateRow& row) const;

  ConnectionPool::Status pool_status() const { return pool_->status(); }

 private:
  explicit TimescaleWriter(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace vaskor::persistence
