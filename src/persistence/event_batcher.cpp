#include "persistence/event_batcher.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace vaskor::persistence {
namespace {

// Room reserved up front; a larger batch size still works, the batch just grows.
constexpr std::uint64_t kMaxReserved = 1 << 16;

std::int64_t interval_ns(std::uint64_t ms) {
  constexpr std::uint64_t kMaxMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4) / 1'000'000;
  return static_cast<std::int64_t>(std::min(ms, kMaxMs) * 1'000'000);
}

}  // namespace

EventBatcher::EventBatcher(std::uint64_t batch_size, std::uint64_t flush_interval_ms, std::int64_t now_ns)
    : batch_size_(batch_size), interval_ns_(interval_ns(flush_interval_ms)), last_flush_ns_(now_ns) {
  batch_.reserve(static_cast<std::size_t>(std::min(batch_size, kMaxReserved)));
}

bool EventBatcher::add(engine::Message message, std::int64_t now_ns) {
  if (batch_.empty() && interval_ns_ > 0 && now_ns - last_flush_ns_ >= interval_ns_) {
    // The idle wake-ups since the last flush, each of which restarts the interval.
    last_flush_ns_ += (now_ns - last_flush_ns_) / interval_ns_ * interval_ns_;
  }
  batch_.push_back(std::move(message));
  const std::int64_t elapsed = std::max<std::int64_t>(0, now_ns - last_flush_ns_);
  return batch_.size() >= batch_size_ || elapsed >= interval_ns_;
}

std::optional<std::int64_t> EventBatcher::deadline_ns() const {
  if (batch_.empty()) return std::nullopt;
  return last_flush_ns_ + interval_ns_;
}

bool EventBatcher::due(std::int64_t now_ns) {
  if (!batch_.empty()) return true;
  last_flush_ns_ = now_ns;
  return false;
}

}  // namespace vaskor::persistence
