// The trade monitor: the journal store of one network, stamping every write with the
// wall-clock time of the call and handing reads back as records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_types/clock.hpp"
#include "persistence/error.hpp"
#include "persistence/trade_monitor_store.hpp"

namespace vaskor::persistence {

// The records Python sees: the rows of the store, plus the time in whole seconds since
// the epoch (rounded down) where a row has one. time_us stays for C++ callers.
struct DbOrderRecord : OrderRow {
  std::int64_t time_epoch_secs = 0;

  static DbOrderRecord from_row(OrderRow row);
  // "submitted" or "open", exactly.
  bool is_open() const;
  double remaining_size() const { return size - filled_size; }
};

struct DbFillRecord : FillRow {
  std::int64_t time_epoch_secs = 0;

  static DbFillRecord from_row(FillRow row);
  double notional() const { return price * size; }
};

struct PnlSummary : PnlRow {
  static PnlSummary from_row(PnlRow row) { return PnlSummary{std::move(row)}; }
};

class TradeMonitor {
 public:
  static DbResult<TradeMonitor> create(std::string_view connection_string, std::uint64_t pool_size, bool testnet,
                                       std::shared_ptr<const WallClock> clock = system_wall_clock());

  // Records an order just submitted: status "submitted", nothing filled, no order id.
  DbResult<void> record_order(std::string_view cloid, std::string_view coin, std::string_view side,
                              std::string_view order_type, double size, std::optional<double> price,
                              bool reduce_only) const;
  // Reaches rows of both networks (the journal is keyed by cloid alone here).
  DbResult<std::uint64_t> update_order_status(std::string_view cloid, std::string_view status,
                                              std::optional<std::int64_t> order_id, double filled_size,
                                              std::optional<double> avg_fill_price) const;
  DbResult<void> record_fill(std::int64_t order_id, std::string_view coin, std::string_view side, double price,
                             double size, double fee, std::optional<std::string_view> cloid) const;

  DbResult<std::vector<DbOrderRecord>> get_open_orders() const;
  DbResult<std::vector<DbOrderRecord>> get_orders(std::optional<std::string_view> coin, std::int64_t limit) const;
  DbResult<std::vector<DbFillRecord>> get_fills(std::optional<std::string_view> coin, std::int64_t limit) const;
  DbResult<std::vector<PnlSummary>> get_pnl_summary(std::optional<std::string_view> coin) const;

  bool is_testnet() const { return testnet_; }
  const TradeMonitorStore& store() const { return *store_; }

 private:
  TradeMonitor(std::shared_ptr<const TradeMonitorStore> store, bool testnet, std::shared_ptr<const WallClock> clock)
      : store_(std::move(store)), testnet_(testnet), clock_(std::move(clock)) {}
  // The time of a write: now, in microseconds; a clock before 1970 fails the write.
  DbResult<std::int64_t> now_us() const;

  std::shared_ptr<const TradeMonitorStore> store_;
  bool testnet_ = false;
  std::shared_ptr<const WallClock> clock_;
};

}  // namespace vaskor::persistence
