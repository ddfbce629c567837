/*
 * Runs an EngineCore with scripted strategies and checks its lifecycle, message draining, timers,
 * market events and observer calls. The strategies write what they saw to a shared Journal and
 * return commands named after the callback, so a test can compare both the order of calls and the
 * time each was given. Most tests use simulated time, which changes only through
 * set_simulated_time_ns; the wall-clock tests move a ManualClock instead. Messages are queued on
 * the core's bus and leave it through tick(), which acts only while the core is running.
 */
#include "core_engine/engine_core.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_types/clock.hpp"
#include "support/log_capture.hpp"

namespace vaskor::engine {
namespace {

// Nanoseconds in a millisecond, unsigned because the core's times and timer due times are
// unsigned.
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// What the scripted strategy saw; shared because the core owns the strategy.
struct Journal {
  std::vector<std::uint64_t> start_times;
  std::vector<std::uint64_t> stop_times;
  std::vector<std::uint64_t> event_times;
  std::vector<std::pair<std::string, std::uint64_t>> fired;  // timer name, context time
};

// Each command carries its source in the order id, so names_of can read the order of callbacks
// from what the core returns. Events are tagged with the strategy id, timers with the timer name.
class ScriptedStrategy final : public Strategy {
 public:
  ScriptedStrategy(std::string id, std::shared_ptr<Journal> journal, std::vector<StrategyTimer> timers = {},
                   std::vector<EngineSubscription> subscriptions = {})
      : id_(std::move(id)), journal_(std::move(journal)), timers_(std::move(timers)),
        subscriptions_(std::move(subscriptions)) {}

  std::string_view id() const override { return id_; }
  void on_start(EngineContext& context) override {
    journal_->start_times.push_back(context.time_ns);
    // Copies the lists and keeps its own, so a second start asks for the same timers and
    // subscriptions again.
    context.timers = timers_;
    context.subscriptions = subscriptions_;
    context.commands.push_back(CancelOrderCommand{"from-start"});  // dropped by the core
  }
  void on_stop(EngineContext& context) override { journal_->stop_times.push_back(context.time_ns); }
  void on_market_event(EngineContext& context, const MarketEvent&) override {
    journal_->event_times.push_back(context.time_ns);
    context.commands.push_back(CancelOrderCommand{id_ + ":event"});
  }
  void on_timer(EngineContext& context, std::string_view name) override {
    // The name arrives as a view, so the journal stores its own copy.
    journal_->fired.emplace_back(std::string(name), context.time_ns);
    context.commands.push_back(CancelOrderCommand{std::string(name)});
  }

 private:
  std::string id_;
  std::shared_ptr<Journal> journal_;
  std::vector<StrategyTimer> timers_;
  std::vector<EngineSubscription> subscriptions_;
};

EngineSettings simulated_settings(std::uint64_t max_events_per_tick = 1000) {
  EngineSettings settings;
  settings.instance_id = "core-test";
  settings.simulated_mode = true;
  settings.max_events_per_tick = max_events_per_tick;
  return settings;
}

// Simulated time starts at 0 and does not follow the ManualClock passed here; tests set it on the
// core.
EngineCore simulated_core(std::uint64_t max_events_per_tick = 1000) {
  return EngineCore(simulated_settings(max_events_per_tick), std::make_shared<ManualClock>(0));
}

void queue_messages(EngineCore& core, int count) {
  for (int i = 0; i < count; ++i) core.bus().push(Lane::Normal, Message{});
}

// Works only for CancelOrderCommand, the one kind the scripted strategy issues; std::get throws on
// any other.
std::vector<std::string> names_of(const std::vector<StrategyCommand>& commands) {
  std::vector<std::string> names;
  for (const auto& command : commands) names.push_back(std::get<CancelOrderCommand>(command).order_id);
  return names;
}

TradeEvent some_trade() { return TradeEvent{domain::InstrumentId{}, 100.0, 1.0, domain::OrderSide::Sell, 7}; }

TEST(EngineCore, NewCoreIsIdleAtSimulatedTimeZero) {
  EngineCore core = simulated_core();
  EXPECT_EQ(core.state(), EngineState::Idle);
  EXPECT_EQ(core.current_time_ns().value(), 0u);
  EXPECT_EQ(core.bus().pending_count(), 0u);
  EXPECT_FALSE(core.risk_limits().has_value());
}

// A call that does not fit the state succeeds without effect, so success alone does not prove a
// change. Of the three starts two take effect, and of the two stops one, which gives the journal
// sizes and the three log lines. A stopped core can be started again.
TEST(EngineCore, StartAndStopOnlyActInTheirStatesAndLogEachEffectiveChange) {
  testing::LogCapture logs;
  auto journal = std::make_shared<Journal>();
  EngineCore core = simulated_core();
  core.attach_strategy(std::make_unique<ScriptedStrategy>("s1", journal));

  ASSERT_TRUE(core.stop().has_value());  // Idle: no effect
  EXPECT_EQ(core.state(), EngineState::Idle);
  ASSERT_TRUE(core.start().has_value());
  ASSERT_TRUE(core.start().has_value());  // already running
  EXPECT_EQ(core.state(), EngineState::Running);
  ASSERT_TRUE(core.stop().has_value());
  EXPECT_EQ(core.state(), EngineState::Stopped);
  ASSERT_TRUE(core.start().has_value());
  EXPECT_EQ(core.state(), EngineState::Running);

  EXPECT_EQ(journal->start_times.size(), 2u);
  EXPECT_EQ(journal->stop_times.size(), 1u);
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"engine started", "engine stopped", "engine started"}));
  for (const auto& event : logs.events()) {
    EXPECT_EQ(event.target, "vaskor_core_engine");
    EXPECT_EQ(event.level, log::Level::Info);
    ASSERT_EQ(event.fields.size(), 1u);
    EXPECT_EQ(event.fields[0].key, "engine_id");
    EXPECT_EQ(event.fields[0].value, "core-test");
  }
}

// Outside Running, tick() returns an empty success, not an error. The three messages stay queued
// both before the start and after the stop, so stopping does not empty the bus.
TEST(EngineCore, TickOutsideRunningTakesNoMessage) {
  EngineCore core = simulated_core();
  queue_messages(core, 3);
  EXPECT_TRUE(core.tick().value().empty());
  EXPECT_EQ(core.bus().pending_count(), 3u);
  ASSERT_TRUE(core.start().has_value());
  ASSERT_TRUE(core.stop().has_value());
  EXPECT_TRUE(core.tick().value().empty());
  EXPECT_EQ(core.bus().pending_count(), 3u);
  EXPECT_EQ(core.bus().counters().delivered, 0u);
}

// A tick takes the smaller of bound and backlog: bound 3 with 5 queued leaves 2, bound 10 takes
// all 5. A bound of 0 means none, not unlimited.
TEST(EngineCore, TickDrainsAtMostTheBoundPerCall) {
  struct Case {
    std::uint64_t bound;
    int queued;
    std::uint64_t taken_per_tick;
  };
  for (const Case& c : {Case{0, 5, 0}, Case{1, 5, 1}, Case{3, 5, 3}, Case{5, 5, 5}, Case{10, 5, 5}, Case{4, 0, 0}}) {
    SCOPED_TRACE("bound " + std::to_string(c.bound) + ", queued " + std::to_string(c.queued));
    EngineCore core = simulated_core(c.bound);
    queue_messages(core, c.queued);
    ASSERT_TRUE(core.start().has_value());
    ASSERT_TRUE(core.tick().has_value());
    EXPECT_EQ(core.bus().pending_count(), static_cast<std::uint64_t>(c.queued) - c.taken_per_tick);
    EXPECT_EQ(core.bus().counters().delivered, c.taken_per_tick);
  }
}

TEST(EngineCore, RepeatedTicksWorkThroughABacklogInBoundedSteps) {
  EngineCore core = simulated_core(4);
  queue_messages(core, 10);
  ASSERT_TRUE(core.start().has_value());
  std::vector<std::uint64_t> pending;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(core.tick().has_value());
    pending.push_back(core.bus().pending_count());
  }
  // 10 less 4 is 6, then 2; the third tick takes the remaining 2 and the fourth finds nothing,
  // which is not an error.
  EXPECT_EQ(pending, (std::vector<std::uint64_t>{6, 2, 0, 0}));
}

// A timer is listed as name, interval in milliseconds and first due time in nanoseconds. "later"
// thus has an interval of 5 ms and is first due at 20 ms. An interval of 0 makes a timer due on
// every tick.
TEST(EngineCore, TimersFireWhenDueAndRescheduleFromTheTick) {
  auto journal = std::make_shared<Journal>();
  EngineCore core = simulated_core();
  core.attach_strategy(std::make_unique<ScriptedStrategy>(
      "timed", journal,
      std::vector<StrategyTimer>{{"due-now", 10, 0}, {"every-tick", 0, 0}, {"later", 5, 20 * kMs}}));
  ASSERT_TRUE(core.start().has_value());

  // At 0: the two timers due at 0 fire; "later" waits.
  EXPECT_EQ(names_of(core.tick().value()), (std::vector<std::string>{"due-now", "every-tick"}));
  // Same time again: only the zero-interval timer is still due.
  EXPECT_EQ(names_of(core.tick().value()), (std::vector<std::string>{"every-tick"}));
  // Exactly at the due time counts as due.
  core.set_simulated_time_ns(10 * kMs);
  EXPECT_EQ(names_of(core.tick().value()), (std::vector<std::string>{"due-now", "every-tick"}));
  // Late by 5 ms: each fires once, and the next due time counts from now.
  core.set_simulated_time_ns(25 * kMs);
  // "due-now" was due at 20 ms and "later" too. The results keep the order in which the timers
  // were listed.
  EXPECT_EQ(names_of(core.tick().value()), (std::vector<std::string>{"due-now", "every-tick", "later"}));

  const auto* timers = core.timers_of("timed");
  ASSERT_NE(timers, nullptr);
  ASSERT_EQ(timers->size(), 3u);
  // 25 + 10 ms, counted from the late tick; counting from the missed due time would give 30.
  EXPECT_EQ((*timers)[0].next_fire_ns, 35 * kMs);
  EXPECT_EQ((*timers)[1].next_fire_ns, 25 * kMs);
  EXPECT_EQ((*timers)[2].next_fire_ns, 30 * kMs);
  using Fired = std::vector<std::pair<std::string, std::uint64_t>>;
  // "every-tick" appears twice at 0 because two ticks ran at that time. Missed intervals are not
  // made up: "due-now" has one entry at 25 ms.
  EXPECT_EQ(journal->fired, (Fired{{"due-now", 0},
                                   {"every-tick", 0},
                                   {"every-tick", 0},
                                   {"due-now", 10 * kMs},
                                   {"every-tick", 10 * kMs},
                                   {"due-now", 25 * kMs},
                                   {"every-tick", 25 * kMs},
                                   {"later", 25 * kMs}}));
}

// The strategy still asks for a timer in on_start, due at once, but without a table entry the core
// has nowhere to keep it. timers_of then returns null, not an empty list.
TEST(EngineCore, TimersOfAStrategyWithoutTableEntryAreDiscarded) {
  auto journal = std::make_shared<Journal>();
  EngineCore core = simulated_core();
  core.attach_strategy(std::make_unique<ScriptedStrategy>("untimed", journal,
                                                          std::vector<StrategyTimer>{{"never", 0, 0}}),
                       /*with_timers=*/false);
  ASSERT_TRUE(core.start().has_value());
  EXPECT_EQ(core.timers_of("untimed"), nullptr);
  EXPECT_TRUE(core.tick().value().empty());
  EXPECT_TRUE(journal->fired.empty());
}

TEST(EngineCore, DueTimesSaturateInsteadOfWrapping) {
  auto journal = std::make_shared<Journal>();
  EngineCore core = simulated_core();
  core.attach_strategy(std::make_unique<ScriptedStrategy>(
      "edge", journal, std::vector<StrategyTimer>{{"near-end", 1, 0}, {"huge-interval", kMax, 0}}));
  ASSERT_TRUE(core.start().has_value());
  // Adding 1 ms to this time passes the maximum and would wrap to 999,989 ns. The other timer's
  // interval already overflows when turned into nanoseconds. Both due times must stop at the
  // maximum instead.
  core.set_simulated_time_ns(kMax - 10);
  EXPECT_EQ(core.tick().value().size(), 2u);
  const auto* timers = core.timers_of("edge");
  ASSERT_NE(timers, nullptr);
  EXPECT_EQ((*timers)[0].next_fire_ns, kMax);
  EXPECT_EQ((*timers)[1].next_fire_ns, kMax);
  // A wrapped due time would be small and fire again at once.
  EXPECT_TRUE(core.tick().value().empty());
}

// Two strategies with one zero-interval timer each, over two ticks, make four firings. All carry
// 42 because ticking does not advance simulated time.
TEST(EngineCore, SimulatedClockStandsStillAndReachesEveryContext) {
  auto journal = std::make_shared<Journal>();
  EngineCore core = simulated_core();
  core.attach_strategy(std::make_unique<ScriptedStrategy>("a", journal, std::vector<StrategyTimer>{{"t", 0, 0}}));
  core.attach_strategy(std::make_unique<ScriptedStrategy>("b", journal, std::vector<StrategyTimer>{{"t", 0, 0}}));
  core.set_simulated_time_ns(42);
  ASSERT_TRUE(core.start().has_value());
  ASSERT_TRUE(core.tick().has_value());
  ASSERT_TRUE(core.tick().has_value());
  ASSERT_EQ(journal->fired.size(), 4u);
  for (const auto& fired : journal->fired) EXPECT_EQ(fired.second, 42u);
  EXPECT_EQ(journal->start_times, (std::vector<std::uint64_t>{42, 42}));
}

// Dispatch does not depend on the state: the first event arrives while Idle, the second while
// Stopped. Commands come back in the order in which the strategies were attached, and two events
// for two strategies give four entries.
TEST(EngineCore, MarketEventsReachEveryStrategyInEveryState) {
  auto journal = std::make_shared<Journal>();
  EngineCore core = simulated_core();
  core.attach_strategy(std::make_unique<ScriptedStrategy>("a", journal));
  core.attach_strategy(std::make_unique<ScriptedStrategy>("b", journal));
  core.set_simulated_time_ns(9);
  EXPECT_EQ(names_of(core.dispatch_market_event(some_trade()).value()),
            (std::vector<std::string>{"a:event", "b:event"}));
  ASSERT_TRUE(core.start().has_value());
  ASSERT_TRUE(core.stop().has_value());
  EXPECT_EQ(core.dispatch_market_event(QuoteEvent{}).value().size(), 2u);
  EXPECT_EQ(journal->event_times, (std::vector<std::uint64_t>{9, 9, 9, 9}));
}

TEST(EngineCore, WallClockModeReadsTheInjectedClock) {
  auto clock = std::make_shared<ManualClock>(1'700'000'000'000'000'000);
  auto journal = std::make_shared<Journal>();
  EngineSettings settings;  // simulated_mode false
  EngineCore core(settings, clock);
  core.attach_strategy(std::make_unique<ScriptedStrategy>("w", journal, std::vector<StrategyTimer>{{"t", 1, 0}}));
  EXPECT_EQ(core.current_time_ns().value(), 1'700'000'000'000'000'000u);
  ASSERT_TRUE(core.start().has_value());
  clock->advance_ms(3);
  ASSERT_TRUE(core.tick().has_value());
  // Start time plus 3 ms: the callback gets the time of the tick, not of the start.
  EXPECT_EQ(journal->fired.at(0).second, 1'700'000'000'003'000'000u);
  core.set_simulated_time_ns(5);  // ignored outside simulated mode
  EXPECT_EQ(core.current_time_ns().value(), 1'700'000'000'003'000'000u);
}

TEST(EngineCore, WallClockBeforeEpochFailsWithoutChangingState) {
  // One nanosecond before the epoch has no unsigned form, so reading the time must return an error
  // and not a huge number.
  auto clock = std::make_shared<ManualClock>(-1);
  EngineCore bare(EngineSettings{}, clock);
  EXPECT_EQ(bare.current_time_ns().error().message, "Time went backwards");
  // With nothing attached, start reads no clock.
  ASSERT_TRUE(bare.start().has_value());
  bare.bus().push(Lane::High, Message{});
  EXPECT_EQ(bare.tick().error().message, "Time went backwards");
  // The tick failed before it took anything, so the message is still queued for a later attempt.
  EXPECT_EQ(bare.bus().pending_count(), 1u);
  EXPECT_EQ(bare.dispatch_market_event(some_trade()).error().message, "Time went backwards");

  auto journal = std::make_shared<Journal>();
  EngineCore with_strategy(EngineSettings{}, clock);
  with_strategy.attach_strategy(std::make_unique<ScriptedStrategy>("s", journal));
  // The time is read before on_start runs and before the state changes. The strategy therefore
  // sees nothing, the core stays Idle, and the same start succeeds once the clock is valid.
  EXPECT_EQ(with_strategy.start().error().message, "Time went backwards");
  EXPECT_EQ(with_strategy.state(), EngineState::Idle);
  EXPECT_TRUE(journal->start_times.empty());
  clock->set_ns(1000);
  ASSERT_TRUE(with_strategy.start().has_value());
  clock->set_ns(-1000);
  EXPECT_FALSE(with_strategy.stop().has_value());
  // A failed stop leaves the core Running, so it can be tried again.
  EXPECT_EQ(with_strategy.state(), EngineState::Running);
}

// Keeps every snapshot and every pair of bus counters and pending count in the order of arrival.
class RecordingObserver final : public EngineObserver {
 public:
  void on_lifecycle(EngineSnapshot snapshot) override { snapshots.push_back(std::move(snapshot)); }
  void on_stats(const BusCounters& counters, std::uint64_t pending) override { stats.emplace_back(counters, pending); }
  std::vector<EngineSnapshot> snapshots;
  std::vector<std::pair<BusCounters, std::uint64_t>> stats;
};

// The bound of 1 lets the tick take one of the three queued messages. Start, tick, stop and start
// give three snapshots, since a tick is no transition, and three statistics records: the first has
// 3 pending, the second 1 delivered and 2 pending.
TEST(EngineCore, ObserverSeesEachTransitionWithCountsAndBusStatistics) {
  auto journal = std::make_shared<Journal>();
  auto observer = std::make_shared<RecordingObserver>();
  EngineCore core = simulated_core(1);
  core.set_observer(observer);
  core.attach_strategy(std::make_unique<ScriptedStrategy>(
      "subscriber", journal, std::vector<StrategyTimer>{},
      std::vector<EngineSubscription>{{domain::SubscriptionType::Trades, {}, 0},
                                      {domain::SubscriptionType::Bars, {}, 60000}}));
  queue_messages(core, 3);
  core.set_simulated_time_ns(77);
  ASSERT_TRUE(core.start().has_value());
  ASSERT_TRUE(core.tick().has_value());
  ASSERT_TRUE(core.stop().has_value());
  ASSERT_TRUE(core.start().has_value());

  ASSERT_EQ(observer->snapshots.size(), 3u);
  const EngineSnapshot& first = observer->snapshots[0];
  EXPECT_EQ(first.engine_id, "core-test");
  EXPECT_EQ(first.time_ns, 77u);
  EXPECT_EQ(first.strategy_count, 1u);
  EXPECT_EQ(first.subscription_count, 2u);
  EXPECT_EQ(first.state, EngineState::Running);
  EXPECT_EQ(observer->snapshots[1].state, EngineState::Stopped);
  // Every start asks for the subscriptions again.
  EXPECT_EQ(observer->snapshots[2].subscription_count, 4u);
  // 2 from each start: subscriptions add up across restarts, and neither stopping nor starting
  // clears the list.
  EXPECT_EQ(core.subscriptions().size(), 4u);
  ASSERT_EQ(observer->stats.size(), 3u);
  EXPECT_EQ(observer->stats[0].second, 3u);
  EXPECT_EQ(observer->stats[1].first.delivered, 1u);
  EXPECT_EQ(observer->stats[1].second, 2u);
}

}  // namespace
}  // namespace vaskor::engine
