#include "persistence/event_batcher.hpp"

#include <algorithm>
#include <limits>

namespace vaskor::persistence {
namespace {

constexpr std::int64_t kMs = 1'000'000;
// Retries after failures start at the flush interval (at least this) ...
constexpr std::int64_t kMinRetryNs = 50 * kMs;
// ... and double up to this, or the flush interval when that is longer.
constexpr std::int64_t kMaxRetryNs = 5'000 * kMs;

std::int64_t interval_ns(std::uint64_t ms) {
  constexpr std::uint64_t kMaxMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4) / 1'000'000;
  return static_cast<std::int64_t>(std::min(ms, kMaxMs) * 1'000'000);
}

std::size_t at_least_one(std::uint64_t size) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

EventBatcher::EventBatcher(std::uint64_t batch_size, std::uint64_t flush_interval_ms, std::int64_t now_ns)
    : batch_size_(at_least_one(batch_size)), interval_ns_(interval_ns(flush_interval_ms)), last_flush_ns_(now_ns) {}

void EventBatcher::first_waiting(std::int64_t now_ns) {
  if (retrying() || interval_ns_ == 0 || now_ns - last_flush_ns_ < interval_ns_) return;
  // The idle wake-ups since the last flush, each of which restarted the interval.
  last_flush_ns_ += (now_ns - last_flush_ns_) / interval_ns_ * interval_ns_;
}

void EventBatcher::flushed(std::int64_t now_ns) {
  last_flush_ns_ = now_ns;
  failures_ = 0;
}

void EventBatcher::failed(std::int64_t now_ns) {
  last_flush_ns_ = now_ns;
  const std::int64_t cap = std::max(kMaxRetryNs, interval_ns_);
  std::int64_t delay = std::max(kMinRetryNs, interval_ns_);
  for (int i = 0; i < failures_ && delay < cap; ++i) delay *= 2;
  failures_ = std::min(failures_ + 1, 64);
  retry_at_ns_ = now_ns + std::min(delay, cap);
}

}  // namespace vaskor::persistence
