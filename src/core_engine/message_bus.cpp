/*
 * Files messages by lane and serves the highest non-empty one, so a steady flow there keeps lower
 * lanes waiting. Nothing here locks, so threads sharing a bus must take turns.
 */
#include "core_engine/message_bus.hpp"

#include <utility>

namespace vaskor::engine {

void MessageBus::push(Lane lane, Message message) {
  queues_[static_cast<std::size_t>(lane)].push(std::move(message));
  ++counters_.published;
}

std::optional<Message> MessageBus::pop_next() {
  // The test reads lane before lowering it: the body sees 3, 2, 1, 0 and the unsigned index never
  // wraps there.
  for (std::size_t lane = kLaneCount; lane-- > 0;) {
    if (!queues_[lane].empty()) {
      ++counters_.delivered;
      return queues_[lane].pop();
    }
  }
  return std::nullopt;
}

std::uint64_t MessageBus::pending_count() const {
  std::uint64_t total = 0;
  for (const MessageQueue& queue : queues_) total += queue.size();
  return total;
}

}  // namespace vaskor::engine
