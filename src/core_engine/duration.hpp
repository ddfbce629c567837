// Saturating nanosecond arithmetic for due times and time-outs: a huge interval or
// delay pins at the largest value instead of wrapping round to a small one.
#pragma once

#include <cstdint>
#include <limits>

namespace vaskor::engine {

inline constexpr std::uint64_t kNsPerMs = 1'000'000;
inline constexpr std::uint64_t kNoDeadline = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t ms_to_ns(std::uint64_t ms) {
  return ms > kNoDeadline / kNsPerMs ? kNoDeadline : ms * kNsPerMs;
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > kNoDeadline - a ? kNoDeadline : a + b;
}

// Time from `then` to `now` on a monotonic scale; zero when `then` lies after `now`.
constexpr std::uint64_t elapsed_ns(std::int64_t now, std::int64_t then) {
  return now > then ? static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then) : 0;
}

}  // namespace vaskor::engine
