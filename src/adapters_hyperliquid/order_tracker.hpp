// Local open-order bookkeeping of one exchange client, with its nonce source.
//
// The count is kept beside the map rather than derived from it: adding under an id that
// is already present counts again, and removing an absent id still counts down (never
// below 0). Only placements and cancels by client order id move it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/nonce_manager.hpp"
#include "adapters_hyperliquid/order_request.hpp"
#include "core_types/clock.hpp"

namespace vaskor::hyperliquid {

class OrderTracker {
 public:
  static constexpr std::uint32_t kMaxOpenOrders = 1000;

  OrderTracker(HyperliquidAdapterConfig config, std::shared_ptr<const WallClock> clock);

  // Stores the request under the id (replacing an entry with that id) and counts one more.
  void add_open_order(std::string cloid, PlaceOrderRequest request);
  // Drops the entry with exactly that id, if any, and counts one less, stopping at 0.
  void remove_open_order(const std::string& cloid);

  NonceManager& nonces() { return nonces_; }
  const NonceManager& nonces() const { return nonces_; }
  const std::unordered_map<std::string, PlaceOrderRequest>& open_orders() const { return open_orders_; }
  std::uint32_t open_order_count() const { return open_order_count_; }
  std::uint32_t max_open_orders() const { return kMaxOpenOrders; }
  const HyperliquidAdapterConfig& config() const { return config_; }

 private:
  HyperliquidAdapterConfig config_;
  NonceManager nonces_;
  std::unordered_map<std::string, PlaceOrderRequest> open_orders_;
  std::uint32_t open_order_count_ = 0;
};

}  // namespace vaskor::hyperliquid
