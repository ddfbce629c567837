// Four message queues served from the fourth to the first, first in first out within
// each, with the delivery counters and the event-log settings of the engine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core_engine/message.hpp"
#include "core_engine/message_queue.hpp"

namespace vaskor::engine {

// The queue a message waits in. Critical (the fourth) is always served first, Low last.
enum class Lane : std::uint8_t { Low, Normal, High, Critical };

struct BusCounters {
  std::uint64_t published = 0;  // messages put into a queue
  std::uint64_t delivered = 0;  // messages handed out by pop_next
  std::uint64_t dropped = 0;    // nothing drops messages yet
};

// Receiver of recorded messages; the bus keeps one but does not feed it yet.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void publish(const Message& message) = 0;
};

class MessageBus {
 public:
  static constexpr std::size_t kLaneCount = 4;
  static constexpr std::uint64_t kDefaultEventLogCapacity = 100000;

  explicit MessageBus(bool event_log_enabled) : event_log_enabled_(event_log_enabled) {}

  void push(Lane lane, Message message);
  // The next message to serve: the front of the highest non-empty lane.
  std::optional<Message> pop_next();

  // Sum of the four queue lengths.
  std::uint64_t pending_count() const;
  std::uint64_t lane_size(Lane lane) const { return queues_[static_cast<std::size_t>(lane)].size(); }
  const BusCounters& counters() const { return counters_; }
  bool event_log_enabled() const { return event_log_enabled_; }
  std::uint64_t event_log_capacity() const { return event_log_capacity_; }

 private:
  std::array<MessageQueue, kLaneCount> queues_;
  std::vector<Message> event_log_;
  std::shared_ptr<MessageSink> sink_;
  std::uint64_t event_log_capacity_ = kDefaultEventLogCapacity;
  bool event_log_enabled_;
  BusCounters counters_;
};

}  // namespace vaskor::engine
