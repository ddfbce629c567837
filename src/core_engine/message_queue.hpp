// First-in-first-out queue of messages over a growable ring buffer. A new queue holds
// no storage; taking the front is constant time. Slots are raw storage: a message is
// constructed when it enters and destroyed when it leaves.
#pragma once

#include <cstddef>
#include <optional>

#include "core_engine/message.hpp"

namespace vaskor::engine {

class MessageQueue {
 public:
  MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  MessageQueue(MessageQueue&& other) noexcept;
  MessageQueue& operator=(MessageQueue&& other) noexcept;
  ~MessageQueue();

  void push(Message&& message);
  // The front message, removed; nullopt when empty.
  std::optional<Message> pop();

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::size_t capacity() const { return capacity_; }

 private:
  void grow();
  void release();

  Message* slots_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
};

}  // namespace vaskor::engine
