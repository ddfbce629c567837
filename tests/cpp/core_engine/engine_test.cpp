/*
 * Checks an Engine through its public calls: risk limits, the clock, ticks, and the error given
 * when the clock reads before the epoch. State held inside the engine is reached through
 * with_core, which passes an EngineCore to a callback. Tests get a known time in one of two ways:
 * simulated mode, moved by advance_time, or a ManualClock handed to the constructor.
 */
#include "core_engine/engine.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_types/clock.hpp"

namespace vaskor::engine {
namespace {

EngineSettings simulated_config() {
  EngineSettings config;
  config.simulated_mode = true;
  // The risk limit test expects this amount back as both peak and current equity.
  config.initial_capital = 250000.0;
  return config;
}

TEST(Engine, RiskLimitsStartFromDefaultsWithEquityAtInitialCapital) {
  Engine engine(simulated_config());
  engine.set_risk_limits(1000.0, 200.0, 3.0);
  engine.set_risk_limits(50000.0, 2500.0, 2.0);  // replaces the first record whole
  // The lambda returns the limits by value, so the copy can be checked after with_core has
  // returned.
  const DynamicRiskLimits limits = engine.with_core([](EngineCore& core) { return *core.risk_limits(); });
  EXPECT_EQ(limits.base_position_limit, 50000.0);
  EXPECT_EQ(limits.base_daily_loss_limit, 2500.0);
  EXPECT_EQ(limits.base_leverage_limit, 2.0);
  const DynamicRiskLimits defaults = DynamicRiskLimits::defaults();
  EXPECT_EQ(limits.drawdown_scaling, defaults.drawdown_scaling);
  EXPECT_EQ(limits.drawdown_scaling.size(), 4u);
  EXPECT_EQ(limits.regime_multipliers, (std::array<double, 4>{1.5, 1.0, 0.6, 0.3}));
  EXPECT_EQ(limits.low_vol_threshold, 0.01);
  EXPECT_EQ(limits.normal_vol_threshold, 0.02);
  EXPECT_EQ(limits.high_vol_threshold, 0.04);
  EXPECT_EQ(limits.volatility_lookback_days, 20u);
  EXPECT_TRUE(limits.volatility_history.empty());
  EXPECT_EQ(limits.peak_equity, 250000.0);
  EXPECT_EQ(limits.current_equity, 250000.0);
}

TEST(Engine, SimulatedTimeOnlyMovesForward) {
  Engine engine(simulated_config());
  EXPECT_EQ(engine.time_ns().value(), 0u);
  // Arguments are absolute times, not steps: 5 sets the time, 3 lies behind it and is dropped, and
  // the second 5 changes nothing. The reading is therefore 5 and not 13.
  engine.advance_time(5);
  engine.advance_time(3);
  engine.advance_time(5);
  EXPECT_EQ(engine.time_ns().value(), 5u);
}

TEST(Engine, AdvanceTimeIsIgnoredOnWallTime) {
  auto clock = std::make_shared<ManualClock>(1'000);
  Engine engine(EngineSettings{}, clock);
  // Without simulated mode the engine reads the clock it was given, so this call leaves the time
  // at 1000. Moving the clock itself by 10 ns gives 1010.
  engine.advance_time(5'000'000);
  EXPECT_EQ(engine.time_ns().value(), 1'000u);
  clock->advance_ns(10);
  EXPECT_EQ(engine.time_ns().value(), 1'010u);
}

class TimerStrategy final : public Strategy {
 public:
  std::string_view id() const override { return "t"; }
  void on_start(EngineContext& context) override {
    context.timers = {{"a", 0, 0}, {"b", 0, 0}};
  }
  void on_timer(EngineContext& context, std::string_view name) override {
    // Each timer that fires adds one command, so the count returned by a tick equals the number of
    // timers fired.
    context.commands.push_back(CancelOrderCommand{std::string(name)});
  }
};

TEST(Engine, TickReportsHowManyCommandsWereProduced) {
  Engine engine(simulated_config());
  engine.with_core([](EngineCore& core) { core.attach_strategy(std::make_unique<TimerStrategy>()); });
  EXPECT_EQ(engine.tick().value(), 0u);  // Idle
  ASSERT_TRUE(engine.start().has_value());
  // Timers a and b both fire on this first running tick and push one cancel each, hence 2.
  EXPECT_EQ(engine.tick().value(), 2u);
}

TEST(Engine, ClockBeforeEpochIsReportedByEveryCallThatReadsIt) {
  // One second before the epoch, in nanoseconds.
  Engine engine(EngineSettings{}, std::make_shared<ManualClock>(-1'000'000'000));
  const domain::InstrumentId instrument{domain::Venue::Hyperliquid, "BTC", domain::InstrumentType::Perp};
  EXPECT_EQ(engine.time_ns().error().message, "Time went backwards");
  EXPECT_EQ(engine.on_trade(instrument, 1.0, 1.0, domain::OrderSide::Buy, 0).error().message,
            "Time went backwards");
  EXPECT_EQ(engine.on_quote(instrument, 1.0, 1.0, 2.0, 1.0, 0).error().message, "Time went backwards");
  // The engine is started first so that the tick is made while Running; the failed tick then
  // leaves that state as it was.
  ASSERT_TRUE(engine.start().has_value());
  EXPECT_EQ(engine.tick().error().message, "Time went backwards");
  EXPECT_EQ(engine.state(), EngineState::Running);
}

}  // namespace
}  // namespace vaskor::engine
