/*
 * Reads the standard library clocks behind the two injected interfaces and hands out one shared,
 * stateless instance of each.
 */
#include "core_types/clock.hpp"

#include <chrono>

namespace vaskor {
namespace {

class SystemWallClock final : public WallClock {
 public:
  // This time can jump when the system clock is adjusted, so measure intervals with the monotonic
  // clock.
  std::int64_t now_ns() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

class SystemMonotonicClock final : public MonotonicClock {
 public:
  std::int64_t now_ns() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

std::shared_ptr<const WallClock> system_wall_clock() {
  // Built once, on the first call, even if several threads arrive together; later calls share the
  // same object.
  static const auto clock = std::make_shared<const SystemWallClock>();
  return clock;
}

std::shared_ptr<const MonotonicClock> system_monotonic_clock() {
  static const auto clock = std::make_shared<const SystemMonotonicClock>();
  return clock;
}

}  // namespace vaskor
