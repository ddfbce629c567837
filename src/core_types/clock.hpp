// Injected time sources. Components take a clock at construction so tests can drive
// time by hand; production code uses the system clocks below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vaskor {

// Nanoseconds since the Unix epoch; negative when the system clock reads before 1970.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t now_ns() const = 0;
};

// Nanoseconds since an arbitrary fixed point; never goes backwards.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::int64_t now_ns() const = 0;
};

std::shared_ptr<const WallClock> system_wall_clock();
std::shared_ptr<const MonotonicClock> system_monotonic_clock();

// A clock that moves only when told to; serves as both kinds in tests.
class ManualClock final : public WallClock, public MonotonicClock {
 public:
  explicit ManualClock(std::int64_t start_ns = 0) : now_(start_ns) {}
  std::int64_t now_ns() const override { return now_.load(std::memory_order_relaxed); }
  void set_ns(std::int64_t ns) { now_.store(ns, std::memory_order_relaxed); }
  void advance_ns(std::int64_t ns) { now_.fetch_add(ns, std::memory_order_relaxed); }
  void advance_ms(std::int64_t ms) { advance_ns(ms * 1'000'000); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace vaskor
