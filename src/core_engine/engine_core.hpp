// The trading-engine value: strategies with their timers, the message bus, a simulated
// or wall clock, risk settings and the lifecycle state. Synchronous and lock-free: its
// owner guards it with one lock and holds it for each whole operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_engine/engine_state.hpp"
#include "core_engine/error.hpp"
#include "core_engine/market_event.hpp"
#include "core_engine/message_bus.hpp"
#include "core_engine/risk_limits.hpp"
#include "core_engine/strategy.hpp"
#include "core_types/clock.hpp"

namespace vaskor::engine {

class EngineCore {
 public:
  EngineCore(EngineSettings settings, std::shared_ptr<const WallClock> wall_clock);

  // Strategies run in attach order. `with_timers` gives the strategy an entry in the
  // timer table; timers asked for by a strategy without one are discarded at start.
  void attach_strategy(std::unique_ptr<Strategy> strategy, bool with_timers = true);
  void set_observer(std::shared_ptr<EngineObserver> observer);

  // Idle or Stopped -> Running through the start hooks; no effect in other states.
  Result<void> start();
  // Running -> Stopped through the stop hooks; no effect in other states.
  Result<void> stop();
  // While Running: due timers, then at most max_events_per_tick messages drained.
  // Returns the commands the timer hooks produced, in order.
  Result<std::vector<StrategyCommand>> tick();
  // Hands the event to every strategy, in every state.
  Result<std::vector<StrategyCommand>> dispatch_market_event(MarketEvent event);

  // The simulated clock in simulated mode, else the wall clock since the Unix epoch;
  // "Time went backwards" when the wall clock reads before 1970.
  Result<std::uint64_t> current_time_ns() const;

  EngineState state() const { return state_; }
  const EngineSettings& settings() const { return settings_; }
  bool simulated() const { return simulated_; }
  std::uint64_t simulated_time_ns() const { return simulated_time_ns_; }
  void set_simulated_time_ns(std::uint64_t time_ns) { simulated_time_ns_ = time_ns; }

  MessageBus& bus() { return bus_; }
  const MessageBus& bus() const { return bus_; }

  double daily_pnl() const { return daily_pnl_; }
  void set_daily_pnl(double pnl) { daily_pnl_ = pnl; }
  double leverage() const { return leverage_; }
  void set_leverage(double leverage) { leverage_ = leverage; }
  const std::optional<DynamicRiskLimits>& risk_limits() const { return risk_limits_; }
  void set_risk_limits(DynamicRiskLimits limits) { risk_limits_ = std::move(limits); }

  std::size_t strategy_count() const { return strategies_.size(); }
  const std::vector<EngineSubscription>& subscriptions() const { return subscriptions_; }
  // The timers filed under a strategy id, or nullptr when it has no entry.
  const std::vector<StrategyTimer>* timers_of(std::string_view strategy_id) const;

 private:
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  using TimerTable = std::unordered_map<std::string, std::vector<StrategyTimer>, IdHash, std::equal_to<>>;

  // Fails before any change when the wall clock would be read and is unusable.
  Result<void> check_clock() const;
  Result<void> notify_observer();

  EngineSettings settings_;
  std::shared_ptr<const WallClock> wall_clock_;
  MessageBus bus_;
  std::vector<std::unique_ptr<Strategy>> strategies_;
  std::vector<EngineSubscription> subscriptions_;  // grows with every start
  std::optional<DynamicRiskLimits> risk_limits_;
  std::uint64_t simulated_time_ns_ = 0;
  bool simulated_;
  TimerTable timers_;
  std::shared_ptr<EngineObserver> observer_;
  double daily_pnl_ = 0.0;
  double leverage_ = 0.0;
  EngineState state_ = EngineState::Idle;
};

}  // namespace vaskor::engine
