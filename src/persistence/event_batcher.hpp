// When the event-log writer flushes: as soon as `batch_size` messages wait, or once the
// flush interval has passed since the last flush. After a failed flush the writer backs
// off instead: it tries again after a delay that doubles with each failure in a row.
//
// An idle writer (nothing waiting) arms no timer. Its periodic wake-ups would change
// nothing but the time of the last flush, so that time is advanced by whole intervals
// when the next message arrives instead, exactly as if the writer had woken each interval.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vaskor::persistence {

class EventBatcher {
 public:
  EventBatcher(std::uint64_t batch_size, std::uint64_t flush_interval_ms, std::int64_t now_ns);

  // The number of waiting messages that makes a flush due (at least 1).
  std::size_t batch_size() const { return batch_size_; }

  // Messages started waiting at `now_ns` after the writer was idle.
  void first_waiting(std::int64_t now_ns);

  // While messages wait: when they must be flushed, or, after a failure, retried.
  std::int64_t deadline_ns() const { return retrying() ? retry_at_ns_ : last_flush_ns_ + interval_ns_; }

  // Whether `waiting` messages must be flushed at `now_ns`.
  bool due(std::size_t waiting, std::int64_t now_ns) const {
    return waiting > 0 && ((!retrying() && waiting >= batch_size_) || now_ns >= deadline_ns());
  }

  bool retrying() const { return failures_ > 0; }

  void flushed(std::int64_t now_ns);  // a flush succeeded
  void failed(std::int64_t now_ns);   // a flush failed: back off

  std::int64_t last_flush_ns() const { return last_flush_ns_; }

 private:
  std::size_t batch_size_;
  std::int64_t interval_ns_;
  std::int64_t last_flush_ns_;
  std::int64_t retry_at_ns_ = 0;
  int failures_ = 0;
};

}  // namespace vaskor::persistence
