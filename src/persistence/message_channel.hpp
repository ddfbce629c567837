// A channel between producer threads and one consumer that takes items in runs: sends
// never wait, and it holds at most `capacity` items, dropping the oldest (and counting
// them) to take a new one.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vaskor::persistence {

template <class T>
class MessageChannel {
 public:
  explicit MessageChannel(std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity == 0 ? 1 : capacity) {}

  // False once the channel is closed; the item is then dropped.
  bool send(T item) {
    std::size_t queued = 0;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      if (items_.size() >= capacity_) {
        items_.pop_front();
        ++dropped_;
      }
      items_.push_back(std::move(item));
      queued = items_.size();
    }
    // The consumer waits for the first item or for a count; waking it for every item
    // would cost a context switch each.
    if (queued == 1 || queued >= wake_at_.load(std::memory_order_relaxed)) ready_.notify_one();
    return true;
  }

  // No more sends; the consumer still takes what is queued.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  struct State {
    std::size_t queued = 0;
    bool closed = false;
  };

  // Waits until at least `count` items are queued, the channel is closed, or the deadline
  // passes (no deadline: no time limit).
  State wait(std::size_t count, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    wake_at_.store(count, std::memory_order_relaxed);
    auto ready = [&] { return closed_ || items_.size() >= count; };
    if (deadline) ready_.wait_until(lock, *deadline, ready);
    else ready_.wait(lock, ready);
    wake_at_.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
    return State{items_.size(), closed_};
  }

  // Moves up to `limit` of the oldest items to the end of `out`.
  void take(std::vector<T>& out, std::size_t limit) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(limit, items_.size());
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
  }

  std::size_t queued() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  // Items dropped for room since the last call.
  std::uint64_t take_dropped() {
    std::lock_guard lock(mutex_);
    return std::exchange(dropped_, 0);
  }

  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  std::uint64_t dropped_ = 0;
  bool closed_ = false;
  std::atomic<std::size_t> wake_at_{std::numeric_limits<std::size_t>::max()};
};

}  // namespace vaskor::persistence
