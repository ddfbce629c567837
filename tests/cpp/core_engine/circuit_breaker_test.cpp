/*
 * Drives a CircuitBreaker through its Closed, Open and HalfOpen states with a hand-moved clock, so
 * the time limits can be tested to the nanosecond without waiting. Each test records failures and
 * successes, moves the clock and then reads state(), stats() or the log. The default settings
 * matter to many of the numbers: 5 failures in a 60000 ms window open the breaker, recovery takes
 * 30000 ms, and 3 trial calls or successes govern HalfOpen.
 */
#include "core_engine/circuit_breaker.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core_types/clock.hpp"
#include "support/log_capture.hpp"

namespace vaskor::engine {
namespace {

// Nanoseconds in a millisecond, signed to match the clock's time type.
constexpr std::int64_t kMs = 1'000'000;

// Shares its clock with the breaker, so advancing `clock` moves the breaker's time as well. Time
// starts at 1000 ms.
struct Fixture {
  explicit Fixture(CircuitBreakerConfig config = {}) : clock(std::make_shared<ManualClock>(1'000 * kMs)),
                                                       breaker("cb", config, clock) {}
  void fail_times(int n, const std::string& error = "boom") {
    for (int i = 0; i < n; ++i) breaker.record_failure(error);
  }
  // Opens the breaker with `threshold` failures at the current time.
  void open() {
    // Threshold 0 still needs one failure, hence the special case. The function returns void
    // because ASSERT_EQ leaves through a plain return.
    fail_times(static_cast<int>(breaker.config().failure_threshold == 0 ? 1 : breaker.config().failure_threshold));
    ASSERT_EQ(breaker.state(), CircuitState::Open);
  }
  // Must stay declared before `breaker`: members are initialised in this order, and the breaker is
  // built from this pointer.
  std::shared_ptr<ManualClock> clock;
  CircuitBreaker breaker;
};

// Leaves the window and the recovery time at their defaults.
CircuitBreakerConfig with_threshold(std::uint32_t threshold) {
  CircuitBreakerConfig config;
  config.failure_threshold = threshold;
  return config;
}

// Successes do not clear earlier failures. Four failures one second apart all lie within the 60000
// ms window, so the breaker is still closed after them and the fifth opens it.
TEST(CircuitBreaker, OpensAtTheThresholdEvenWithSuccessesBetweenFailures) {
  Fixture f;
  for (int i = 0; i < 4; ++i) {
    f.breaker.record_failure("e");
    f.breaker.record_success();
    f.clock->advance_ms(1000);
  }
  EXPECT_EQ(f.breaker.state(), CircuitState::Closed);
  EXPECT_TRUE(f.breaker.allow_request().has_value());
  f.breaker.record_failure("e");
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
  // The clock has not moved since the fifth failure, so the opening time is the time of that
  // failure and not of the first one.
  EXPECT_EQ(f.breaker.stats().opened_at_ns, f.clock->now_ns());
  EXPECT_EQ(f.breaker.stats().total_successes, 4u);
}

TEST(CircuitBreaker, ThresholdZeroOrOneOpensOnTheFirstFailure) {
  // Zero does not mean that the breaker never opens; it acts like 1.
  for (std::uint32_t threshold : {0u, 1u}) {
    Fixture f(with_threshold(threshold));
    f.breaker.record_failure("first");
    EXPECT_EQ(f.breaker.state(), CircuitState::Open) << "threshold " << threshold;
  }
}

TEST(CircuitBreaker, WindowKeepsARecordExactlyAtItsEdgeAndDropsOneJustPast) {
  struct Case {
    std::int64_t gap_ns;
    CircuitState after_second;
  };
  // With threshold 2, a gap of exactly 60000 ms keeps both failures, giving size 2 and Open. One
  // nanosecond more drops the old one, leaving size 1 and Closed.
  for (const Case& c : {Case{60000 * kMs, CircuitState::Open}, Case{60000 * kMs + 1, CircuitState::Closed}}) {
    Fixture f(with_threshold(2));
    f.breaker.record_failure("old");
    f.clock->advance_ns(c.gap_ns);
    f.breaker.record_failure("new");
    EXPECT_EQ(f.breaker.state(), c.after_second) << "gap " << c.gap_ns;
    EXPECT_EQ(f.breaker.stats().window_size, c.after_second == CircuitState::Open ? 2u : 1u);
  }
}

TEST(CircuitBreaker, OpenRefusesUntilRecoveryHasStrictlyPassed) {
  Fixture f;
  f.open();
  for (int i = 0; i < 3; ++i) {
    auto refused = f.breaker.allow_request();
    ASSERT_FALSE(refused.has_value());
    // The error is a variant, and its alternative tells callers why they were refused: CircuitOpen
    // here, HalfOpenLimitReached once the trial calls are used up.
    const auto* open = std::get_if<CircuitOpen>(&refused.error());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->name, "cb");
    EXPECT_EQ(open->recovery_ms, 30000u);
  }
  EXPECT_EQ(f.breaker.stats().rejected_requests, 3u);
  f.clock->advance_ms(30000);
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);  // exactly at the recovery time
  // 30000 ms plus 1 ns since opening. Reading state() is enough to see the change; no request has
  // to be made first.
  f.clock->advance_ns(1);
  EXPECT_EQ(f.breaker.state(), CircuitState::HalfOpen);
}

TEST(CircuitBreaker, FailuresWhileOpenDoNotExtendRecovery) {
  Fixture f;
  f.open();
  const auto opened_at = f.breaker.stats().opened_at_ns;
  f.clock->advance_ms(20000);
  f.fail_times(3);
  EXPECT_EQ(f.breaker.stats().opened_at_ns, opened_at);
  // 5 failures from open() plus these 3.
  EXPECT_EQ(f.breaker.stats().window_size, 8u);  // they still enter the window
  // 20000 + 10000 ms plus 1 ns after the first opening, so recovery is measured from there and not
  // from the later failures.
  f.clock->advance_ms(10000);
  f.clock->advance_ns(1);
  EXPECT_EQ(f.breaker.state(), CircuitState::HalfOpen);
}

TEST(CircuitBreaker, HalfOpenAdmitsThreeTrialCallsThenRefuses) {
  Fixture f;
  f.open();
  f.clock->advance_ms(30001);
  std::vector<bool> admitted;
  // The counter runs from 1 to 5 and the first three calls are admitted. No outcome is recorded,
  // so the state stays HalfOpen and the two refusals only add to the counts.
  for (int i = 0; i < 5; ++i) admitted.push_back(f.breaker.allow_request().has_value());
  EXPECT_EQ(admitted, (std::vector<bool>{true, true, true, false, false}));
  const auto stats = f.breaker.stats();
  EXPECT_EQ(stats.half_open_calls, 5u);  // refused checks count too
  EXPECT_EQ(stats.rejected_requests, 2u);
  auto refused = f.breaker.allow_request();
  ASSERT_FALSE(refused.has_value());
  const auto* limit = std::get_if<HalfOpenLimitReached>(&refused.error());
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->half_open_max_calls, 3u);
  EXPECT_EQ(f.breaker.state(), CircuitState::HalfOpen);
}

TEST(CircuitBreaker, SuccessAfterRecoveryIsTheFirstTrialSuccessAndThreeClose) {
  testing::LogCapture logs;
  Fixture f;
  f.open();
  f.clock->advance_ms(30001);
  f.breaker.record_success();  // moves to HalfOpen first, then counts
  EXPECT_EQ(f.breaker.state(), CircuitState::HalfOpen);
  f.breaker.record_success();
  EXPECT_EQ(f.breaker.state(), CircuitState::HalfOpen);
  f.breaker.record_success();
  EXPECT_EQ(f.breaker.state(), CircuitState::Closed);
  const auto stats = f.breaker.stats();
  EXPECT_EQ(stats.window_size, 0u);
  EXPECT_FALSE(stats.opened_at_ns.has_value());
  EXPECT_EQ(stats.consecutive_successes, 3u);  // kept until the next HalfOpen
  // The window was emptied: a full threshold of new failures is needed again.
  f.fail_times(4);
  EXPECT_EQ(f.breaker.state(), CircuitState::Closed);
  f.fail_times(1);
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
  // Index 0 is the opening and 1 the move to HalfOpen, so 2 is the closing; the second opening
  // comes after it.
  EXPECT_EQ(logs.messages()[2], "Circuit breaker 'cb' closed after 3 consecutive successes");
}

TEST(CircuitBreaker, FailureAfterRecoveryReopensAndRestartsTheRecoveryTime) {
  Fixture f;
  f.open();
  f.clock->advance_ms(30001);
  // The failure itself first takes the breaker to HalfOpen and then back to Open, at this moment.
  // A new 30000 ms period starts here, as the checks after it show.
  const std::int64_t reopened_at = f.clock->now_ns();
  f.breaker.record_failure("again");
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
  EXPECT_EQ(f.breaker.stats().opened_at_ns, reopened_at);
  EXPECT_EQ(f.breaker.stats().half_open_calls, 0u);
  f.clock->advance_ms(30000);
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
  f.clock->advance_ns(1);
  EXPECT_EQ(f.breaker.state(), CircuitState::HalfOpen);
}

// The two failures stay in the window despite the success, so three more reach 5 and open the
// breaker. The second success comes with no time passed, so it does not count towards closing.
TEST(CircuitBreaker, SuccessesInClosedOrOpenChangeNothingButTheTotal) {
  Fixture f;
  f.fail_times(2);
  f.breaker.record_success();
  EXPECT_EQ(f.breaker.stats().window_size, 2u);
  EXPECT_EQ(f.breaker.stats().consecutive_successes, 0u);
  f.fail_times(3);
  f.breaker.record_success();
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
  EXPECT_EQ(f.breaker.stats().consecutive_successes, 0u);
  EXPECT_EQ(f.breaker.stats().total_successes, 2u);
}

TEST(CircuitBreaker, ResetClosesFromEveryStateAndKeepsStatistics) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the setups capture nothing.
    void (*setup)(Fixture&);
  };
  const Case cases[] = {
      {"closed with failures", [](Fixture& f) { f.fail_times(2); }},
      {"open", [](Fixture& f) { f.open(); }},
      {"half-open", [](Fixture& f) {
         f.open();
         f.clock->advance_ms(30001);
         (void)f.breaker.allow_request();
         f.breaker.record_success();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    (void)f.breaker.allow_request();
    // Taken after an extra request, which the open breaker refuses. That makes rejected_requests 1
    // in that case, so the check that reset keeps it compares more than zeros.
    const auto before = f.breaker.stats();
    f.breaker.reset();
    EXPECT_EQ(f.breaker.state(), CircuitState::Closed);
    const auto after = f.breaker.stats();
    EXPECT_EQ(after.window_size, 0u);
    EXPECT_FALSE(after.opened_at_ns.has_value());
    EXPECT_EQ(after.consecutive_successes, 0u);
    EXPECT_EQ(after.half_open_calls, 0u);
    EXPECT_EQ(after.total_failures, before.total_failures);
    EXPECT_EQ(after.total_successes, before.total_successes);
    EXPECT_EQ(after.rejected_requests, before.rejected_requests);
    EXPECT_EQ(after.last_failure_ns, before.last_failure_ns);
  }
}

TEST(CircuitBreaker, HugeRecoveryTimeNeverRecovers) {
  CircuitBreakerConfig config;
  // This many milliseconds does not fit in 64 bits as nanoseconds. A product that wrapped round
  // could give a short recovery time and let the breaker recover.
  config.recovery_ms = std::numeric_limits<std::uint64_t>::max();
  config.failure_threshold = 1;
  Fixture f(config);
  // Opening at 0 makes the later jump to the int64 maximum the longest elapsed time the signed
  // clock can show from there.
  f.clock->set_ns(0);
  f.open();
  f.clock->set_ns(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
  EXPECT_FALSE(f.breaker.allow_request().has_value());
}

TEST(CircuitBreaker, ClockStepsBackwardsCountAsNoTimePassed) {
  Fixture f(with_threshold(1));
  f.open();
  // Goes from 1000 ms to -4000 ms. Read as unsigned, the negative difference would be a huge
  // elapsed time and would end recovery at once.
  f.clock->advance_ms(-5000);
  EXPECT_EQ(f.breaker.state(), CircuitState::Open);
}

// The first failure logs nothing and the second opens the breaker, quoting the latest error. A
// failure after recovery logs two events, the move to HalfOpen and the reopening. Of the three
// successes the first logs the move and the third the closing. The final reset logs although the
// breaker is already Closed, which makes six events.
TEST(CircuitBreaker, TransitionsEmitTheirEvents) {
  testing::LogCapture logs;
  CircuitBreakerConfig config;
  config.failure_threshold = 2;
  config.recovery_ms = 1000;
  Fixture f(config);
  f.breaker.record_failure("first");
  f.breaker.record_failure("connection reset");
  f.clock->advance_ms(1001);
  f.breaker.record_failure("still down");  // Open -> HalfOpen -> Open
  f.clock->advance_ms(1001);
  f.breaker.record_success();
  f.breaker.record_success();
  f.breaker.record_success();
  f.breaker.reset();

  struct Expected {
    log::Level level;
    const char* message;
  };
  const Expected expected[] = {
      {log::Level::Warn, "Circuit breaker 'cb' OPENED after 2 failures in 60000ms window. Last error: connection reset"},
      {log::Level::Info, "Circuit breaker 'cb' transitioning from Open to HalfOpen after 1000ms"},
      {log::Level::Warn, "Circuit breaker 'cb' reopened from HalfOpen state. Error: still down"},
      {log::Level::Info, "Circuit breaker 'cb' transitioning from Open to HalfOpen after 1000ms"},
      {log::Level::Info, "Circuit breaker 'cb' closed after 3 consecutive successes"},
      {log::Level::Info, "Circuit breaker 'cb' manually reset to Closed state"},
  };
  const std::vector<log::Event> events = logs.events();
  // Asserted, because the loop indexes `events` by the expected count.
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].target, "vaskor_core_engine::circuit_breaker");
    EXPECT_EQ(events[i].level, expected[i].level);
    EXPECT_EQ(events[i].message, expected[i].message);
    EXPECT_TRUE(events[i].fields.empty());
  }
}

}  // namespace
}  // namespace vaskor::engine
