/*
 * Drives strategies through their hooks and gathers what they leave in a context made for each
 * strategy and call. start files subscriptions and timers, tick fires the due timers and drains
 * the bus, and dispatch_market_event passes events on. Only the last two collect commands; those a
 * start or stop hook leaves are dropped with its context. The time given to hooks comes from
 * current_time_ns, whose failure ends the operation.
 */
#include "core_engine/engine_core.hpp"

#include <iterator>
#include <utility>

#include "core_engine/duration.hpp"
#include "core_types/log.hpp"

namespace vaskor::engine {
namespace {

constexpr const char* kLogTarget = "vaskor_core_engine";

// An empty target takes over the source's storage whole; otherwise the elements are moved one by
// one. Either way the source's contents must not be relied on afterwards.
template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// bus_ and simulated_ read settings_, not the parameter, which has been moved from by then.
// settings_ must therefore stay declared before them.
EngineCore::EngineCore(EngineSettings settings, std::shared_ptr<const WallClock> wall_clock)
    : settings_(std::move(settings)),
      wall_clock_(std::move(wall_clock)),
      bus_(settings_.enable_event_log),
      simulated_(settings_.simulated_mode) {}

void EngineCore::attach_strategy(std::unique_ptr<Strategy> strategy, bool with_timers) {
  // The id has to be read before the strategy is moved away. A second strategy with the same id
  // shares the existing timer list.
  if (with_timers) timers_.try_emplace(std::string(strategy->id()));
  strategies_.push_back(std::move(strategy));
}

void EngineCore::set_observer(std::shared_ptr<EngineObserver> observer) { observer_ = std::move(observer); }

Result<std::uint64_t> EngineCore::current_time_ns() const {
  if (simulated_) return simulated_time_ns_;
  const std::int64_t now = wall_clock_->now_ns();
  // Without this test the cast would turn a reading of -1 into a time near the top of the unsigned
  // range.
  if (now < 0) return fail("Time went backwards");
  return static_cast<std::uint64_t>(now);
}

Result<void> EngineCore::check_clock() const {
  // With neither a strategy nor an observer nobody needs the time, so an unusable wall clock does
  // not prevent start or stop.
  if (simulated_ || (strategies_.empty() && !observer_)) return {};
  if (auto now = current_time_ns(); !now) return std::unexpected(std::move(now.error()));
  return {};
}

const std::vector<StrategyTimer>* EngineCore::timers_of(std::string_view strategy_id) const {
  const auto it = timers_.find(strategy_id);
  return it == timers_.end() ? nullptr : &it->second;
}

Result<void> EngineCore::start() {
  if (state_ != EngineState::Idle && state_ != EngineState::Stopped) return {};
  if (auto usable = check_clock(); !usable) return usable;
  const EngineState previous = state_;
  state_ = EngineState::Starting;
  for (const auto& strategy : strategies_) {
    auto now = current_time_ns();
    if (!now) {
      // The clock can still fail after the first check. Restoring the state lets start be called
      // again, but hooks that already ran are not undone and would run again.
      state_ = previous;
      return std::unexpected(std::move(now.error()));
    }
    EngineContext context;
    context.time_ns = *now;
    strategy->on_start(context);
    append_moved(subscriptions_, context.subscriptions);
    if (context.timers.empty()) continue;
    const auto entry = timers_.empty() ? timers_.end() : timers_.find(strategy->id());
    if (entry == timers_.end()) continue;  // no entry: the timers are discarded
    append_moved(entry->second, context.timers);
  }
  state_ = EngineState::Running;
  VASKOR_LOG(log::Level::Info, kLogTarget, "engine started", {{"engine_id", settings_.instance_id}});
  return notify_observer();
}

Result<void> EngineCore::stop() {
  if (state_ != EngineState::Running) return {};
  if (auto usable = check_clock(); !usable) return usable;
  for (const auto& strategy : strategies_) {
    auto now = current_time_ns();
    // The state is still Running here, so stop can be repeated after a clock failure.
    if (!now) return std::unexpected(std::move(now.error()));
    EngineContext context;
    context.time_ns = *now;
    strategy->on_stop(context);
  }
  state_ = EngineState::Stopped;
  VASKOR_LOG(log::Level::Info, kLogTarget, "engine stopped", {{"engine_id", settings_.instance_id}});
  return notify_observer();
}

Result<void> EngineCore::notify_observer() {
  if (!observer_) return {};
  auto now = current_time_ns();
  if (!now) return std::unexpected(std::move(now.error()));
  EngineSnapshot snapshot;
  snapshot.engine_id = settings_.instance_id;
  snapshot.time_ns = *now;
  snapshot.strategy_count = strategies_.size();
  snapshot.subscription_count = subscriptions_.size();
  snapshot.state = state_;
  observer_->on_lifecycle(std::move(snapshot));
  observer_->on_stats(bus_.counters(), bus_.pending_count());
  return {};
}

// All strategies see the same time within one tick. A late timer fires once, however many
// intervals were missed: with a 1000 ms interval, due at 5.0 s and ticked at 7.3 s, it fires once
// and is next due at 8.3 s. Timers a hook requests during a tick are not filed.
Result<std::vector<StrategyCommand>> EngineCore::tick() {
  std::vector<StrategyCommand> commands;
  if (state_ != EngineState::Running) return commands;
  const auto now_read = current_time_ns();
  if (!now_read) return std::unexpected(now_read.error());
  const std::uint64_t now = *now_read;
  for (const auto& strategy : strategies_) {
    EngineContext context;
    context.time_ns = now;
    if (!timers_.empty()) {
      const auto entry = timers_.find(strategy->id());
      if (entry != timers_.end()) {
        for (StrategyTimer& timer : entry->second) {
          if (now < timer.next_fire_ns) continue;
          strategy->on_timer(context, timer.name);
          // The next due time counts from this tick, not from the previous due time.
          timer.next_fire_ns = saturating_add(now, ms_to_ns(timer.interval_ms));
        }
      }
    }
    append_moved(commands, context.commands);
  }
  // Messages are taken off and discarded, not handed to strategies. With 1500 pending and a limit
  // of 1000, 500 wait for the next tick.
  for (std::uint64_t taken = 0; taken < settings_.max_events_per_tick; ++taken) {
    if (!bus_.pop_next()) break;
  }
  return commands;
}

// Strategies receive the event in attach order, with the core's time as context time even when the
// event carries another.
Result<std::vector<StrategyCommand>> EngineCore::dispatch_market_event(MarketEvent event) {
  const auto now = current_time_ns();
  if (!now) return std::unexpected(now.error());
  std::vector<StrategyCommand> commands;
  for (const auto& strategy : strategies_) {
    EngineContext context;
    context.time_ns = *now;
    strategy->on_market_event(context, event);
    append_moved(commands, context.commands);
  }
  return commands;
}

}  // namespace vaskor::engine
