// Failure-window circuit breaker guarding a live node's order flow. Closed counts
// failures in a sliding window and opens at the threshold; Open refuses everything
// until the recovery time has passed; HalfOpen admits a few trial calls and closes
// after enough successes, or reopens on any failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core_types/clock.hpp"
#include "core_types/rw_lock.hpp"

namespace vaskor::engine {

enum class CircuitState : std::uint8_t { Closed, Open, HalfOpen };

// Bare variant name: "Closed", "Open" or "HalfOpen".
std::string_view circuit_state_name(CircuitState state);

struct CircuitBreakerConfig {
  std::uint64_t failure_window_ms = 60000;
  std::uint64_t recovery_ms = 30000;
  std::uint32_t failure_threshold = 5;
  std::uint32_t success_threshold = 3;
  std::uint32_t half_open_max_calls = 3;
};

// Refusals of allow_request.
struct CircuitOpen {
  std::string name;
  std::uint64_t recovery_ms = 0;
};
struct HalfOpenLimitReached {
  std::string name;
  std::uint32_t half_open_max_calls = 0;
};
using CircuitBreakerError = std::variant<CircuitOpen, HalfOpenLimitReached>;

struct CircuitBreakerStats {
  std::uint64_t total_successes = 0;
  std::uint64_t total_failures = 0;
  std::uint64_t rejected_requests = 0;
  std::uint64_t consecutive_successes = 0;
  std::uint64_t half_open_calls = 0;
  std::size_t window_size = 0;
  std::optional<std::int64_t> last_failure_ns;
  std::optional<std::int64_t> opened_at_ns;
};

class CircuitBreaker {
 public:
  CircuitBreaker(std::string name, CircuitBreakerConfig config,
                 std::shared_ptr<const MonotonicClock> clock = system_monotonic_clock());
  CircuitBreaker(const CircuitBreaker&) = delete;
  CircuitBreaker& operator=(const CircuitBreaker&) = delete;

  // The current state; an Open breaker whose recovery time has strictly passed moves
  // to HalfOpen here.
  CircuitState state();
  // Admission check. Refusals count in rejected_requests; in HalfOpen every check,
  // admitted or not, uses up one trial call.
  std::expected<void, CircuitBreakerError> allow_request();
  void record_success();
  void record_failure(std::string error);
  // Back to Closed with an empty window; the statistics stay.
  void reset();

  const std::string& name() const { return name_; }
  const CircuitBreakerConfig& config() const { return config_; }
  CircuitBreakerStats stats() const;

 private:
  struct FailureRecord {
    std::string error;
    std::int64_t recorded_at_ns;
  };

  const std::string name_;
  const CircuitBreakerConfig config_;
  const std::uint64_t window_ns_;
  const std::uint64_t recovery_ns_;  // saturates: a huge recovery time never passes
  const std::shared_ptr<const MonotonicClock> clock_;

  // Lock order, where several are held: state, then opened_at, then the window.
  mutable RwLock state_lock_;
  CircuitState state_ = CircuitState::Closed;
  mutable RwLock opened_at_lock_;
  std::optional<std::int64_t> opened_at_ns_;
  mutable RwLock window_lock_;
  std::deque<FailureRecord> failures_;
  mutable RwLock last_failure_lock_;
  std::optional<std::int64_t> last_failure_ns_;

  std::atomic<std::uint64_t> consecutive_successes_{0};
  std::atomic<std::uint64_t> half_open_calls_{0};
  std::atomic<std::uint64_t> total_successes_{0};
  std::atomic<std::uint64_t> total_failures_{0};
  std::atomic<std::uint64_t> rejected_requests_{0};
};

}  // namespace vaskor::engine
