/*
 * Collects what a strategy asks for and answers its questions about orders and positions. Placing,
 * cancelling and subscribing only append to queues; the stored orders and positions stay as they
 * are. Order requests leave through the drain call, which empties their queue. Lookups return
 * copies, so changing a result does not change the context.
 */
#include "domain/strategy_context.hpp"

#include <utility>

namespace vaskor::domain {

std::string StrategyContext::queue(OrderRequest request) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The count is read before the request is added. With timestamp 0x10 and two requests queued,
  // the id is 0x10 ^ 2 = 0x12.
  const std::uint64_t id = static_cast<std::uint64_t>(order_requests.size()) ^ timestamp_ns;
  std::string text(16, '0');
  // Fills from the right, lowest four bits last in the text, so the width stays at 16 and 0x12
  // becomes "0000000000000012". The text goes only to the caller; the queued request does not hold
  // it.
  for (int i = 0; i < 16; ++i) text[15 - i] = kDigits[(id >> (4 * i)) & 0xf];
  order_requests.push_back(std::move(request));
  return text;
}

std::string StrategyContext::market_order(const InstrumentId& instrument_id, OrderSide side, double quantity,
                                          bool reduce_only) {
  // Market orders carry no price and are always immediate-or-cancel; the caller cannot choose
  // otherwise.
  return queue(OrderRequest{instrument_id, side, OrderType::Market, std::nullopt, quantity, TimeInForce::IOC,
                            reduce_only});
}

std::string StrategyContext::limit_order(const InstrumentId& instrument_id, OrderSide side, double price,
                                         double quantity, TimeInForce time_in_force, bool reduce_only) {
  return queue(OrderRequest{instrument_id, side, OrderType::Limit, price, quantity, time_in_force, reduce_only});
}

void StrategyContext::cancel_order(std::string order_id) { cancel_order_ids.push_back(std::move(order_id)); }

// Queues the ids of matching orders and leaves their states alone, so a second call before the
// states change queues the same ids again. New and PendingCancel orders are skipped.
void StrategyContext::cancel_all_orders(const InstrumentId& instrument_id) {
  const std::string wanted = instrument_id.to_string();
  // One buffer is reused for all orders, which avoids a fresh string for each comparison.
  std::string text;
  for (const auto& [id, order] : orders) {
    text.clear();
    order.instrument_id.append_to(text);
    if (text == wanted && domain::is_active(order.state)) cancel_order_ids.push_back(id);
  }
}

void StrategyContext::subscribe_trades(const InstrumentId& instrument_id) {
  // Repeated subscriptions are not merged; each call adds an entry.
  subscriptions.push_back({instrument_id, SubscriptionType::Trades, std::nullopt});
}

void StrategyContext::subscribe_quotes(const InstrumentId& instrument_id) {
  subscriptions.push_back({instrument_id, SubscriptionType::Quotes, std::nullopt});
}

void StrategyContext::subscribe_book(const InstrumentId& instrument_id, std::uint32_t depth) {
  subscriptions.push_back({instrument_id, SubscriptionType::OrderBook, depth});
}

std::optional<Position> StrategyContext::get_position(const InstrumentId& instrument_id) const {
  // Positions are keyed by the canonical text form, so whoever fills the map must build its keys
  // with the same function.
  const auto it = positions.find(instrument_id.to_string());
  if (it == positions.end()) return std::nullopt;
  return it->second;
}

std::optional<Order> StrategyContext::get_order(std::string_view order_id) const {
  const auto it = orders.find(std::string(order_id));
  if (it == orders.end()) return std::nullopt;
  return it->second;
}

std::vector<Order> StrategyContext::active_orders() const {
  std::vector<Order> result;
  for (const auto& [id, order] : orders)
    if (domain::is_active(order.state)) result.push_back(order);
  return result;
}

std::vector<Position> StrategyContext::open_positions() const {
  std::vector<Position> result;
  // Openness is judged by the side alone; the quantity is not looked at.
  for (const auto& [key, position] : positions)
    if (position.side != PositionSide::Flat) result.push_back(position);
  return result;
}

bool StrategyContext::has_position(const InstrumentId& instrument_id) const {
  const auto it = positions.find(instrument_id.to_string());
  // A stored flat position counts as none here, although the position lookup still returns it.
  return it != positions.end() && it->second.side != PositionSide::Flat;
}

double StrategyContext::total_unrealized_pnl() const {
  double sum = -0.0;
  for (const auto& [key, position] : positions) sum += position.unrealized_pnl;
  return sum;
}

double StrategyContext::total_realized_pnl() const {
  double sum = -0.0;
  for (const auto& [key, position] : positions) sum += position.realized_pnl;
  return sum;
}

std::vector<OrderRequest> StrategyContext::drain_order_requests() {
  std::vector<OrderRequest> drained;
  // Swapping with an empty vector hands over the requests without copying them and leaves the
  // queue empty, so a second drain returns nothing.
  drained.swap(order_requests);
  return drained;
}

}  // namespace vaskor::domain
