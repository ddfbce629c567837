// What a strategy queues at one time stamp: order requests (drained in one batch),
// cancel requests and market-data subscriptions, with queries over its position and
// order maps. Order ids are (number of queued requests) XOR timestamp_ns, written as 16
// lowercase hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"
#include "domain/orders.hpp"

namespace vaskor::domain {

struct SubscriptionRequest {
  InstrumentId instrument_id;
  SubscriptionType subscription_type = SubscriptionType::Trades;
  std::optional<std::uint32_t> depth;  // only for order-book subscriptions
};

struct StrategyContext {
  std::vector<OrderRequest> order_requests;
  std::vector<std::string> cancel_order_ids;
  std::vector<SubscriptionRequest> subscriptions;
  std::unordered_map<std::string, Position> positions;  // keyed by instrument text form
  std::unordered_map<std::string, Order> orders;        // keyed by order id
  std::uint64_t timestamp_ns = 0;

  std::string market_order(const InstrumentId& instrument_id, OrderSide side, double quantity, bool reduce_only);
  std::string limit_order(const InstrumentId& instrument_id, OrderSide side, double price, double quantity,
                          TimeInForce time_in_force, bool reduce_only);
  void cancel_order(std::string order_id);
  // Queues a cancel for every working order of the instrument.
  void cancel_all_orders(const InstrumentId& instrument_id);
  void subscribe_trades(const InstrumentId& instrument_id);
  void subscribe_quotes(const InstrumentId& instrument_id);
  void subscribe_book(const InstrumentId& instrument_id, std::uint32_t depth);

  std::optional<Position> get_position(const InstrumentId& instrument_id) const;
  std::optional<Order> get_order(std::string_view order_id) const;
  std::vector<Order> active_orders() const;
  std::vector<Position> open_positions() const;
  bool has_position(const InstrumentId& instrument_id) const;
  double total_unrealized_pnl() const;
  double total_realized_pnl() const;
  std::vector<OrderRequest> drain_order_requests();

 private:
  std::string queue(OrderRequest request);
};

}  // namespace vaskor::domain
