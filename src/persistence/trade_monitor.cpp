/*
 * Ties a journal store to one network and one clock. Recording an order or a fill first reads the
 * clock, then builds a complete row from that time, the arguments and the network flag, and hands
 * it to the store; if the clock reading is refused, the store is not touched. Reads pass the same
 * flag to the store and turn the rows that come back into records. Failures travel as values, so
 * an error from the store or the clock reaches the caller unchanged.
 */
#include "persistence/trade_monitor.hpp"

#include <utility>

#include "persistence/utc_time.hpp"

namespace vaskor::persistence {
namespace {

// Moves each row into its record through Record::from_row, keeping the store's order. A failed
// read passes its error on; a read that found nothing gives an empty vector, not an error.
template <class Record, class Rows>
DbResult<std::vector<Record>> records(DbResult<Rows> rows) {
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Record> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back(Record::from_row(std::move(row)));
  return out;
}

}  // namespace

DbOrderRecord DbOrderRecord::from_row(OrderRow row) {
  // Rounding down puts 1'999'999 us in second 1 and -1 us in second -1.
  const std::int64_t secs = micros_to_epoch_secs(row.time_us);
  return DbOrderRecord{std::move(row), secs};
}

// The store's open-orders statement filters on the same two words, so a change here has to be made
// there too.
bool DbOrderRecord::is_open() const { return status == "submitted" || status == "open"; }

DbFillRecord DbFillRecord::from_row(FillRow row) {
  const std::int64_t secs = micros_to_epoch_secs(row.time_us);
  return DbFillRecord{std::move(row), secs};
}

// The store is held through a shared pointer to const, so copies of a monitor use one store and
// its pool. `clock` must not be null, as now_us() calls it without a check.
DbResult<TradeMonitor> TradeMonitor::create(std::string_view connection_string, std::uint64_t pool_size,
                                            bool testnet, std::shared_ptr<const WallClock> clock) {
  auto store = TradeMonitorStore::create(connection_string, pool_size);
  if (!store) return std::unexpected(std::move(store.error()));
  return TradeMonitor(std::make_shared<const TradeMonitorStore>(std::move(*store)), testnet, std::move(clock));
}

DbResult<std::int64_t> TradeMonitor::now_us() const {
  const std::int64_t ns = clock_->now_ns();
  // Tested before the rounding: 0 ns passes and -1 ns is refused.
  if (ns < 0) return std::unexpected(db_error("the system clock reads a time before 1970-01-01"));
  // Rounded down to the column's resolution, so 1'999 ns becomes 1 us.
  return nanos_to_micros(ns);
}

DbResult<void> TradeMonitor::record_order(std::string_view cloid, std::string_view coin, std::string_view side,
                                          std::string_view order_type, double size, std::optional<double> price,
                                          bool reduce_only) const {
  auto time = now_us();
  if (!time) return std::unexpected(std::move(time.error()));
  // The row owns copies of the texts, so the caller's views need to last only for this call. The
  // time becomes half of the row's key, (time, cloid), so a later call with the same cloid
  // normally adds a second row.
  const OrderRow row{.time_us = *time,
                     .cloid = std::string(cloid),
                     .order_id = std::nullopt,
                     .coin = std::string(coin),
                     .side = std::string(side),
                     .order_type = std::string(order_type),
                     .size = size,
                     .price = price,
                     .reduce_only = reduce_only,
                     .status = "submitted",
                     .filled_size = 0.0,
                     .avg_fill_price = std::nullopt,
                     .is_testnet = testnet_};
  return store_->record_order(row);
}

// Reads no clock: the row keeps the time at which it was recorded.
DbResult<std::uint64_t> TradeMonitor::update_order_status(std::string_view cloid, std::string_view status,
                                                          std::optional<std::int64_t> order_id, double filled_size,
                                                          std::optional<double> avg_fill_price) const {
  return store_->update_order_status(cloid, status, order_id, filled_size, avg_fill_price);
}

DbResult<void> TradeMonitor::record_fill(std::int64_t order_id, std::string_view coin, std::string_view side,
                                         double price, double size, double fee,
                                         std::optional<std::string_view> cloid) const {
  auto time = now_us();
  if (!time) return std::unexpected(std::move(time.error()));
  // An absent cloid stays absent in the row rather than becoming an empty string.
  const FillRow row{.time_us = *time,
                    .order_id = order_id,
                    .coin = std::string(coin),
                    .side = std::string(side),
                    .price = price,
                    .size = size,
                    .fee = fee,
                    .cloid = cloid ? std::optional<std::string>(std::string(*cloid)) : std::nullopt,
                    .is_testnet = testnet_};
  return store_->record_fill(row);
}

// Takes no limit, unlike get_orders() and get_fills(): all open orders of this network come back.
DbResult<std::vector<DbOrderRecord>> TradeMonitor::get_open_orders() const {
  return records<DbOrderRecord>(store_->get_open_orders(testnet_));
}

DbResult<std::vector<DbOrderRecord>> TradeMonitor::get_orders(std::optional<std::string_view> coin,
                                                              std::int64_t limit) const {
  return records<DbOrderRecord>(store_->get_orders(coin, limit, testnet_));
}

DbResult<std::vector<DbFillRecord>> TradeMonitor::get_fills(std::optional<std::string_view> coin,
                                                            std::int64_t limit) const {
  return records<DbFillRecord>(store_->get_fills(coin, limit, testnet_));
}

DbResult<std::vector<PnlSummary>> TradeMonitor::get_pnl_summary(std::optional<std::string_view> coin) const {
  return records<PnlSummary>(store_->get_pnl_summary(coin, testnet_));
}

}  // namespace vaskor::persistence
