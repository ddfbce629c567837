// What the engine core drives: strategies with their per-call context, the requests
// they leave in it (commands, subscriptions, timers), and the lifecycle observer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_engine/engine_state.hpp"
#include "core_engine/market_event.hpp"
#include "core_engine/message_bus.hpp"
#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"
#include "domain/orders.hpp"

namespace vaskor::engine {

struct SubmitOrderCommand {
  domain::OrderRequest request;
};
struct CancelOrderCommand {
  std::string order_id;
};
struct CancelAllCommand {
  domain::InstrumentId instrument;
};
// Collected from the hooks and returned to the engine's owner.
using StrategyCommand = std::variant<SubmitOrderCommand, CancelOrderCommand, CancelAllCommand>;

struct EngineSubscription {
  domain::SubscriptionType type = domain::SubscriptionType::Trades;
  domain::InstrumentId instrument;
  std::uint64_t bar_interval_ms = 0;  // read for Bars only
};

// A repeating timer of one strategy; next_fire_ns is on the core's clock.
struct StrategyTimer {
  std::string name;
  std::uint64_t interval_ms = 0;
  std::uint64_t next_fire_ns = 0;
};

// Made fresh for each strategy call; what the hook leaves in it is collected afterwards.
struct EngineContext {
  std::vector<StrategyCommand> commands;
  std::vector<EngineSubscription> subscriptions;
  std::vector<StrategyTimer> timers;
  std::uint64_t time_ns = 0;
};

// Hooks run while the owner holds the engine lock: they must not call back into it.
class Strategy {
 public:
  virtual ~Strategy() = default;
  virtual std::string_view id() const = 0;
  virtual void on_start(EngineContext&) {}
  virtual void on_stop(EngineContext&) {}
  virtual void on_market_event(EngineContext&, const MarketEvent&) {}
  virtual void on_timer(EngineContext&, std::string_view /*name*/) {}
};

struct EngineSnapshot {
  std::string engine_id;
  std::uint64_t time_ns = 0;
  // reserved[0..1] precede the counts and reserved[2] follows them; nothing sets them.
  std::uint64_t reserved_a = 0;
  std::uint64_t reserved_b = 0;
  std::uint64_t strategy_count = 0;
  std::uint64_t subscription_count = 0;
  std::uint64_t reserved_c = 0;
  EngineState state = EngineState::Idle;
};

class EngineObserver {
 public:
  virtual ~EngineObserver() = default;
  virtual void on_lifecycle(EngineSnapshot snapshot) = 0;
  virtual void on_stats(const BusCounters& counters, std::uint64_t pending) = 0;
};

}  // namespace vaskor::engine
