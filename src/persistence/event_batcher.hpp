// When the event-log writer flushes its batch: as soon as it holds `batch_size` messages
// or more, or once the flush interval has passed since the last flush.
//
// An idle writer (empty batch) arms no timer. Its periodic wake-ups would change nothing
// but the time of the last flush, so that time is advanced by whole intervals when the
// next message arrives instead, exactly as if the writer had woken each interval.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core_engine/message.hpp"

namespace vaskor::persistence {

class EventBatcher {
 public:
  EventBatcher(std::uint64_t batch_size, std::uint64_t flush_interval_ms, std::int64_t now_ns);

  // Appends a received message; true when the batch is now due for a flush.
  bool add(engine::Message message, std::int64_t now_ns);

  // When the writer must wake without a message: one interval after the last flush,
  // only while messages wait.
  std::optional<std::int64_t> deadline_ns() const;

  // The deadline passed: true when messages wait (flush them); an empty batch only
  // restarts the interval.
  bool due(std::int64_t now_ns);

  // Records a flush attempt, successful or not, at `now_ns`.
  void flushed(std::int64_t now_ns) { last_flush_ns_ = now_ns; }

  std::vector<engine::Message>& batch() { return batch_; }
  std::int64_t last_flush_ns() const { return last_flush_ns_; }

 private:
  std::uint64_t batch_size_;
  std::int64_t interval_ns_;
  std::int64_t last_flush_ns_;
  std::vector<engine::Message> batch_;
};

}  // namespace vaskor::persistence
