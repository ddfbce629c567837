// An unbounded channel between producer threads and one consumer: sends never wait,
// the consumer waits for an item, a deadline or the close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vaskor::persistence {

template <class T>
class MessageChannel {
 public:
  enum class Received { Item, Timeout, Closed };

  // False once the channel is closed; the item is then dropped.
  bool send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // No more sends; the consumer still receives what is queued, then Closed.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Waits until an item is there (it wins when the deadline has passed too), the
  // deadline passes, or the channel is closed and empty. No deadline waits for ever.
  Received receive(T& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!items_.empty()) {
        out = std::move(items_.front());
        items_.pop_front();
        return Received::Item;
      }
      if (closed_) return Received::Closed;
      if (!deadline) {
        ready_.wait(lock);
      } else if (ready_.wait_until(lock, *deadline) == std::cv_status::timeout) {
        if (!items_.empty() || closed_) continue;
        return Received::Timeout;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vaskor::persistence
