/*
 * Counts failures over a sliding window and derives one of three states from that count, the time
 * since opening and the results of trial calls. Callers ask allow_request before an operation and
 * report its outcome through record_success or record_failure. No background timer runs: an Open
 * breaker moves on only when one of these methods, or an outside caller, asks state(). The shared
 * lock is dropped between reading the state and acting on it, so the transitions other than reset
 * look at state_ again under its write lock.
 */
#include "core_engine/circuit_breaker.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core_engine/duration.hpp"
#include "core_types/log.hpp"
#include "core_types/number_text.hpp"

namespace vaskor::engine {
namespace {

constexpr const char* kLogTarget = "vaskor_core_engine::circuit_breaker";

std::string quoted_name(std::string_view prefix, const std::string& name) {
  std::string text(prefix);
  text += '\'';
  text += name;
  text += '\'';
  return text;
}

}  // namespace

// A value outside the enum falls past the switch and reads as "Closed".
std::string_view circuit_state_name(CircuitState state) {
  switch (state) {
    case CircuitState::Closed: return "Closed";
    case CircuitState::Open: return "Open";
    case CircuitState::HalfOpen: return "HalfOpen";
  }
  return "Closed";
}

// Both durations are converted once, here, so later comparisons are plain nanoseconds: 30000 ms
// becomes 30,000,000,000. A window too large for the type pins at the maximum, and its records
// then do not expire.
CircuitBreaker::CircuitBreaker(std::string name, CircuitBreakerConfig config,
                               std::shared_ptr<const MonotonicClock> clock)
    : name_(std::move(name)),
      config_(config),
      window_ns_(ms_to_ns(config.failure_window_ms)),
      recovery_ns_(ms_to_ns(config.recovery_ms)),
      clock_(std::move(clock)) {}

CircuitState CircuitBreaker::state() {
  CircuitState current;
  {
    std::shared_lock lock(state_lock_);
    current = state_;
  }
  // Only Open changes with the passing of time, so the other two states need neither a clock
  // reading nor the write lock.
  if (current != CircuitState::Open) return current;
  std::optional<std::int64_t> opened_at;
  {
    std::shared_lock lock(opened_at_lock_);
    opened_at = opened_at_ns_;
  }
  // A reset between the two reads can clear the time; the answer is then the Open that was read
  // first.
  if (!opened_at) return CircuitState::Open;
  const std::int64_t now = clock_->now_ns();
  // With recovery_ms at 30000, exactly 30,000,000,000 ns elapsed still reads Open and one
  // nanosecond more moves on.
  if (elapsed_ns(now, *opened_at) <= recovery_ns_) return CircuitState::Open;

  std::unique_lock state_guard(state_lock_);
  // Look again under the write lock: another caller may have moved the breaker.
  if (state_ != CircuitState::Open) return state_;
  {
    std::shared_lock lock(opened_at_lock_);
    // The breaker may have gone through a trial and reopened since the first read, so the newer
    // opening time has to be tested too. If it lies after `now`, the elapsed time is zero and the
    // breaker stays Open.
    if (!opened_at_ns_ || elapsed_ns(now, *opened_at_ns_) <= recovery_ns_) return CircuitState::Open;
  }
  state_ = CircuitState::HalfOpen;
  // Closing leaves both counters as they stand, so they must be zeroed here; slots used in an
  // earlier trial would otherwise refuse the new one.
  consecutive_successes_.exchange(0);
  half_open_calls_.exchange(0);
  if (log::enabled(log::Level::Info)) {
    std::string message = quoted_name("Circuit breaker ", name_);
    message += " transitioning from Open to HalfOpen after ";
    text::append_uint(message, config_.recovery_ms);
    message += "ms";
    log::emit(kLogTarget, log::Level::Info, std::move(message));
  }
  return CircuitState::HalfOpen;
}

// The call that finds the recovery time over also takes the first trial slot, since state() moves
// the breaker before the switch. A slot is judged by the counter before its increment: with a
// limit of 3, calls that see 0, 1 and 2 pass and the one that sees 3 is refused. Once the slots
// are gone, HalfOpen ends only through recorded results or a reset.
std::expected<void, CircuitBreakerError> CircuitBreaker::allow_request() {
  switch (state()) {
    case CircuitState::Closed:
      return {};
    case CircuitState::Open:
      rejected_requests_.fetch_add(1);
      return std::unexpected(CircuitOpen{name_, config_.recovery_ms});
    case CircuitState::HalfOpen:
      break;
  }
  // Every check in HalfOpen takes a trial slot; admitted calls are never given back.
  if (half_open_calls_.fetch_add(1) < config_.half_open_max_calls) return {};
  rejected_requests_.fetch_add(1);
  return std::unexpected(HalfOpenLimitReached{name_, config_.half_open_max_calls});
}

void CircuitBreaker::record_success() {
  total_successes_.fetch_add(1);
  if (state() != CircuitState::HalfOpen) return;  // Closed and Open ignore successes
  const std::uint64_t successes = consecutive_successes_.fetch_add(1) + 1;
  if (successes < config_.success_threshold) return;

  std::unique_lock state_guard(state_lock_);
  // Several threads can reach the threshold together, or a failure can reopen the breaker
  // meanwhile; only a caller that still finds HalfOpen closes it.
  if (state_ != CircuitState::HalfOpen) return;
  state_ = CircuitState::Closed;
  {
    std::unique_lock lock(opened_at_lock_);
    opened_at_ns_.reset();
  }
  {
    // Old failures must go, or they would count again. With a 60 s window, a 30 s recovery and a
    // threshold of 5, the five that opened the breaker could still be present, and one new failure
    // would open it at once.
    std::unique_lock lock(window_lock_);
    failures_.clear();
  }
  if (log::enabled(log::Level::Info)) {
    std::string message = quoted_name("Circuit breaker ", name_);
    message += " closed after ";
    text::append_uint(message, successes);
    message += " consecutive successes";
    log::emit(kLogTarget, log::Level::Info, std::move(message));
  }
}

void CircuitBreaker::record_failure(std::string error) {
  total_failures_.fetch_add(1);
  // One reading serves the record, the last-failure time and a possible opening time, so the three
  // agree.
  const std::int64_t now = clock_->now_ns();
  {
    std::unique_lock lock(window_lock_);
    failures_.push_back(FailureRecord{error, now});
    // Drop what is strictly older than the window; a record exactly at its edge stays.
    while (!failures_.empty() && elapsed_ns(now, failures_.front().recorded_at_ns) > window_ns_)
      failures_.pop_front();
  }
  {
    std::unique_lock lock(last_failure_lock_);
    last_failure_ns_ = now;
  }

  // The failure is already in the window whatever the state. If the recovery time has just passed,
  // state() turns Open into HalfOpen here, and this same failure reopens the breaker with a fresh
  // opening time.
  switch (state()) {
    case CircuitState::Open:
      // Failures while open neither move opened_at nor lengthen the recovery.
      return;
    case CircuitState::HalfOpen: {
      std::unique_lock state_guard(state_lock_);
      if (state_ != CircuitState::HalfOpen) return;
      state_ = CircuitState::Open;
      {
        std::unique_lock lock(opened_at_lock_);
        opened_at_ns_ = now;
      }
      consecutive_successes_.exchange(0);
      half_open_calls_.exchange(0);
      if (log::enabled(log::Level::Warn)) {
        std::string message = quoted_name("Circuit breaker ", name_);
        message += " reopened from HalfOpen state. Error: ";
        message += error;
        log::emit(kLogTarget, log::Level::Warn, std::move(message));
      }
      return;
    }
    case CircuitState::Closed:
      break;
  }

  std::size_t in_window;
  {
    std::shared_lock lock(window_lock_);
    in_window = failures_.size();
  }
  // The count normally includes the failure just added, so a threshold of 5 opens on the fifth one
  // within the window.
  if (in_window < config_.failure_threshold) return;
  std::unique_lock state_guard(state_lock_);
  // Of several threads that reach the threshold together, the first sets the opening time and
  // logs; the rest leave here.
  if (state_ != CircuitState::Closed) return;
  state_ = CircuitState::Open;
  {
    std::unique_lock lock(opened_at_lock_);
    opened_at_ns_ = now;
  }
  if (log::enabled(log::Level::Warn)) {
    std::string message = quoted_name("Circuit breaker ", name_);
    message += " OPENED after ";
    text::append_uint(message, in_window);
    message += " failures in ";
    text::append_uint(message, config_.failure_window_ms);
    message += "ms window. Last error: ";
    message += error;
    log::emit(kLogTarget, log::Level::Warn, std::move(message));
  }
}

// Works from any state. The state lock is held to the end, so no other transition can run between
// the new state and the clearing of the window and trial counters.
void CircuitBreaker::reset() {
  std::unique_lock state_guard(state_lock_);
  state_ = CircuitState::Closed;
  {
    std::unique_lock lock(opened_at_lock_);
    opened_at_ns_.reset();
  }
  {
    std::unique_lock lock(window_lock_);
    failures_.clear();
  }
  consecutive_successes_.exchange(0);
  half_open_calls_.exchange(0);
  if (log::enabled(log::Level::Info)) {
    std::string message = quoted_name("Circuit breaker ", name_);
    message += " manually reset to Closed state";
    log::emit(kLogTarget, log::Level::Info, std::move(message));
  }
}

// Takes the locks one after another, so the figures can come from slightly different moments. It
// does not call state(), so reading statistics does not move an expired Open breaker to HalfOpen.
CircuitBreakerStats CircuitBreaker::stats() const {
  CircuitBreakerStats stats;
  stats.total_successes = total_successes_.load();
  stats.total_failures = total_failures_.load();
  stats.rejected_requests = rejected_requests_.load();
  stats.consecutive_successes = consecutive_successes_.load();
  stats.half_open_calls = half_open_calls_.load();
  {
    std::shared_lock lock(window_lock_);
    stats.window_size = failures_.size();
  }
  {
    std::shared_lock lock(last_failure_lock_);
    stats.last_failure_ns = last_failure_ns_;
  }
  {
    std::shared_lock lock(opened_at_lock_);
    stats.opened_at_ns = opened_at_ns_;
  }
  return stats;
}

}  // namespace vaskor::engine
