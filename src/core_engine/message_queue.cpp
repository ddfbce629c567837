/*
 * Keeps the live messages in length_ consecutive slots from start_, wrapping at capacity_. push
 * constructs behind the last one, pop moves the first one out, and grow lays them out again from
 * slot 0 of a larger block. Moving a queue hands over the block and leaves the source empty but
 * usable. There is no locking.
 */
#include "core_engine/message_queue.hpp"

#include <memory>
#include <utility>

namespace vaskor::engine {

MessageQueue::MessageQueue(MessageQueue&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      start_(std::exchange(other.start_, 0)),
      length_(std::exchange(other.length_, 0)) {}

MessageQueue& MessageQueue::operator=(MessageQueue&& other) noexcept {
  if (this != &other) {
    // The old messages and block must go before the pointer is overwritten, or they would leak.
    release();
    slots_ = std::exchange(other.slots_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    start_ = std::exchange(other.start_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MessageQueue::~MessageQueue() { release(); }

void MessageQueue::release() {
  while (length_ > 0) {
    std::destroy_at(slots_ + start_);
    if (++start_ == capacity_) start_ = 0;
    --length_;
  }
  if (slots_) std::allocator<Message>{}.deallocate(slots_, capacity_);
  slots_ = nullptr;
  capacity_ = 0;
  start_ = 0;
}

void MessageQueue::push(Message&& message) {
  // Also true for a new queue, where both are 0, so the first push allocates.
  if (length_ == capacity_) grow();
  std::size_t index = start_ + length_;
  // With capacity 8, start 6 and length 3, index 9 becomes 1. One subtraction is enough because
  // start_ and length_ are both below capacity_ here.
  if (index >= capacity_) index -= capacity_;
  std::construct_at(slots_ + index, std::move(message));
  ++length_;
}

std::optional<Message> MessageQueue::pop() {
  if (length_ == 0) return std::nullopt;
  Message* front = slots_ + start_;
  // Moving out leaves a live, emptied message in the slot, which still has to be destroyed.
  std::optional<Message> taken(std::move(*front));
  std::destroy_at(front);
  if (++start_ == capacity_) start_ = 0;
  --length_;
  return taken;
}

void MessageQueue::grow() {
  const std::size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
  std::allocator<Message> allocator;
  // Allocating comes before any change, so if it throws the queue is still intact.
  Message* grown = allocator.allocate(capacity);
  for (std::size_t i = 0; i < length_; ++i) {
    std::size_t index = start_ + i;
    if (index >= capacity_) index -= capacity_;
    std::construct_at(grown + i, std::move(slots_[index]));
    std::destroy_at(slots_ + index);
  }
  if (slots_) allocator.deallocate(slots_, capacity_);
  slots_ = grown;
  capacity_ = capacity;
  start_ = 0;
}

}  // namespace vaskor::engine
