#include "adapters_hyperliquid/order_tracker.hpp"

#include <limits>
#include <utility>

namespace vaskor::hyperliquid {

OrderTracker::OrderTracker(HyperliquidAdapterConfig config, std::shared_ptr<const WallClock> clock)
    : config_(std::move(config)), nonces_(std::move(clock)) {}

void OrderTracker::add_open_order(std::string cloid, PlaceOrderRequest request) {
  open_orders_.insert_or_assign(std::move(cloid), std::move(request));
  // Saturate rather than wrap back to 0, which would reopen the order limit.
  if (open_order_count_ < std::numeric_limits<std::uint32_t>::max()) ++open_order_count_;
}

void OrderTracker::remove_open_order(const std::string& cloid) {
  open_orders_.erase(cloid);
  if (open_order_count_ > 0) --open_order_count_;
}

}  // namespace vaskor::hyperliquid
