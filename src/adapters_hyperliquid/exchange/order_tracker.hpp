// Local open-order bookkeeping of one exchange client, with its nonce source.
//
// An order is tracked from the reply that says it rests on the book until the exchange
// confirms its cancel, or until a list of the account's open orders no longer holds it.
// The open-order count is the number of tracked orders, so a confirmed cancel of an id
// that was never tracked, or was already cancelled, changes nothing, and the count cannot
// go below 0. Fills are not seen here: an order that rests and fills later stays counted
// until the next list of open orders leaves it out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/exchange/nonce_manager.hpp"
#include "adapters_hyperliquid/exchange/order_request.hpp"
#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {

// A resting order as it was placed, with the id the exchange gave it.
struct TrackedOrder {
  PlaceOrderRequest request;
  std::uint64_t order_id = 0;
};

class OrderTracker {
 public:
  static constexpr std::uint32_t kMaxOpenOrders = 1000;

  OrderTracker(HyperliquidAdapterConfig config, std::shared_ptr<const WallClock> clock);

  // Tracks a resting order under its client order id; an entry with that id is replaced
  // and counts once.
  void add_open_order(std::string cloid, PlaceOrderRequest request, std::uint64_t order_id);
  // Stops tracking the order with exactly that client order id, or with that exchange
  // order id; false, and nothing changed, when no such order is tracked.
  bool remove_open_order(const std::string& cloid);
  bool remove_open_order_by_id(std::uint64_t order_id);
  // Stops tracking every order whose exchange order id is not among `listed`, the ids
  // the exchange reports open. Orders listed but not tracked are not added.
  void keep_listed(const std::vector<std::uint64_t>& listed);

  NonceManager& nonces() { return nonces_; }
  const NonceManager& nonces() const { return nonces_; }
  const std::unordered_map<std::string, TrackedOrder>& open_orders() const { return open_orders_; }
  std::uint32_t open_order_count() const { return static_cast<std::uint32_t>(open_orders_.size()); }
  std::uint32_t max_open_orders() const { return kMaxOpenOrders; }
  const HyperliquidAdapterConfig& config() const { return config_; }

 private:
  HyperliquidAdapterConfig config_;
  NonceManager nonces_;
  std::unordered_map<std::string, TrackedOrder> open_orders_;
};

}  // namespace vaskor::hyperliquid
