// The trade monitor's journal in PostgreSQL: tables hl_orders and hl_fills, one statement
// per operation, every read filtered to one network.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/connection_pool.hpp"
#include "persistence/error.hpp"

namespace vaskor::persistence {

// One row of hl_orders, columns in table order (the store's column declaration ties each
// member to its column). Times are UTC microseconds since the Unix epoch (the column's
// resolution).
struct OrderRow {
  std::int64_t time_us = 0;
  std::string cloid;
  std::optional<std::int64_t> order_id;
  std::string coin;
  std::string side;
  std::string order_type;
  double size = 0.0;
  std::optional<double> price;
  bool reduce_only = false;
  std::string status;
  double filled_size = 0.0;
  std::optional<double> avg_fill_price;
  bool is_testnet = false;
};

// One row of hl_fills, columns in table order.
struct FillRow {
  std::int64_t time_us = 0;
  std::int64_t order_id = 0;
  std::string coin;
  std::string side;
  double price = 0.0;
  double size = 0.0;
  double fee = 0.0;
  std::optional<std::string> cloid;
  bool is_testnet = false;
};

// One coin of the profit-and-loss query.
struct PnlRow {
  std::string coin;
  double buy_notional = 0.0;
  double sell_notional = 0.0;
  double realized_pnl = 0.0;  // sell_notional - buy_notional
  double total_fee = 0.0;
  double net_pnl = 0.0;  // realized_pnl - total_fee
};

extern const char* const kTradeMonitorSchema;

class TradeMonitorStore {
 public:
  // Opens the pool, takes the first connection and creates the two tables if missing.
  static DbResult<TradeMonitorStore> create(std::string_view connection_string, std::uint64_t pool_size);

  DbResult<void> record_order(const OrderRow& order) const;
  // Changes every row with `cloid`, of either network; an absent order id keeps the
  // stored one. Returns the number of rows changed.
  DbResult<std::uint64_t> update_order_status(std::string_view cloid, std::string_view status,
                                              std::optional<std::int64_t> order_id, double filled_size,
                                              std::optional<double> avg_fill_price) const;
  DbResult<void> record_fill(const FillRow& fill) const;
  DbResult<std::vector<OrderRow>> get_open_orders(bool is_testnet) const;
  DbResult<std::vector<OrderRow>> get_orders(std::optional<std::string_view> coin, std::int64_t limit,
                                             bool is_testnet) const;
  DbResult<std::vector<FillRow>> get_fills(std::optional<std::string_view> coin, std::int64_t limit,
                                           bool is_testnet) const;
  DbResult<std::vector<PnlRow>> get_pnl_summary(std::optional<std::string_view> coin, bool is_testnet) const;

  ConnectionPool::Status pool_status() const { return pool_->status(); }

 private:
  explicit TradeMonitorStore(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace vaskor::persistence
