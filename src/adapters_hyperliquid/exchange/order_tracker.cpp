/*
 * Keeps resting orders in a map keyed by client order id. The exchange's id lives inside each
 * entry, so removal by that id and pruning against a list both scan the map.
 */
#include "adapters_hyperliquid/exchange/order_tracker.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vaskor::hyperliquid {

OrderTracker::OrderTracker(HyperliquidAdapterConfig config, std::shared_ptr<const WallClock> clock)
    : config_(std::move(config)), nonces_(std::move(clock)) {}

void OrderTracker::add_open_order(std::string cloid, PlaceOrderRequest request, std::uint64_t order_id) {
  // Plain insertion would keep the old entry, and a later removal by the new exchange id would
  // miss.
  open_orders_.insert_or_assign(std::move(cloid), TrackedOrder{std::move(request), order_id});
}

bool OrderTracker::remove_open_order(const std::string& cloid) { return open_orders_.erase(cloid) > 0; }

bool OrderTracker::remove_open_order_by_id(std::uint64_t order_id) {
  // At most max_open_orders entries, searched once per cancel: no second index to keep in step.
  const auto it = std::find_if(open_orders_.begin(), open_orders_.end(),
                               [&](const auto& entry) { return entry.second.order_id == order_id; });
  if (it == open_orders_.end()) return false;
  // Erases one entry, even if two client ids carry this exchange id.
  open_orders_.erase(it);
  return true;
}

void OrderTracker::keep_listed(const std::vector<std::uint64_t>& listed) {
  // Duplicate ids collapse in the set, and an empty list clears all tracking.
  const std::unordered_set<std::uint64_t> open(listed.begin(), listed.end());
  std::erase_if(open_orders_, [&](const auto& entry) { return !open.contains(entry.second.order_id); });
}

}  // namespace vaskor::hyperliquid
