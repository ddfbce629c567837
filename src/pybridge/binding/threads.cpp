/*
 * Numbers threads from 1 through one atomic counter; relaxed order suffices, since fetch_add alone
 * makes the ids distinct.
 */
#include "pybridge/binding/threads.hpp"

#include <atomic>

namespace vaskor::py {

std::uint64_t current_thread_id() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace vaskor::py
