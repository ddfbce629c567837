/*
 * Serializes access to one engine core: each operation takes the same mutex, makes its core call
 * and releases it. Strategy hooks run inside start, stop, tick and the market-event calls, so they
 * run with that mutex held and must not call back into this object. Commands the strategies
 * produce are dropped here; only errors and the tick's count reach the caller.
 */
#include "core_engine/engine.hpp"

#include <utility>

namespace vaskor::engine {

// The copy into config_ must come before the move into core_, which holds because config_ is
// declared first.
Engine::Engine(EngineSettings config, std::shared_ptr<const WallClock> wall_clock)
    : config_(config), core_(std::move(config), std::move(wall_clock)) {}

Result<void> Engine::start() {
  std::lock_guard guard(lock_);
  return core_.start();
}

Result<void> Engine::stop() {
  std::lock_guard guard(lock_);
  return core_.stop();
}

EngineState Engine::state() const {
  std::lock_guard guard(lock_);
  return core_.state();
}

Result<std::uint64_t> Engine::time_ns() const {
  std::lock_guard guard(lock_);
  return core_.current_time_ns();
}

void Engine::advance_time(std::uint64_t time_ns) {
  std::lock_guard guard(lock_);
  // Comparing and setting under one lock keeps two concurrent callers from moving the clock back.
  if (core_.simulated() && time_ns > core_.simulated_time_ns()) core_.set_simulated_time_ns(time_ns);
}

Result<std::uint64_t> Engine::tick() {
  std::lock_guard guard(lock_);
  auto commands = core_.tick();
  if (!commands) return std::unexpected(std::move(commands.error()));
  return commands->size();
}

// `time_ns` only travels inside the event. The strategies' context time comes from the core's
// clock, so a simulated run needs advance_time as well.
Result<void> Engine::on_trade(const domain::InstrumentId& instrument, double price, double quantity,
                              domain::OrderSide side, std::uint64_t time_ns) {
  TradeEvent event{instrument, price, quantity, side, time_ns};
  std::lock_guard guard(lock_);
  auto commands = core_.dispatch_market_event(std::move(event));
  if (!commands) return std::unexpected(std::move(commands.error()));
  return {};
}

Result<void> Engine::on_quote(const domain::InstrumentId& instrument, double bid_price, double bid_size,
                              double ask_price, double ask_size, std::uint64_t time_ns) {
  QuoteEvent event{instrument, bid_price, bid_size, ask_price, ask_size, time_ns};
  std::lock_guard guard(lock_);
  auto commands = core_.dispatch_market_event(std::move(event));
  if (!commands) return std::unexpected(std::move(commands.error()));
  return {};
}

// Each call replaces the whole limits value, including any equity figures it held. Peak and
// current equity start equal, so there is no drawdown at first.
void Engine::set_risk_limits(double max_position_notional, double max_daily_loss, double max_leverage) {
  DynamicRiskLimits limits = DynamicRiskLimits::defaults();
  limits.base_position_limit = max_position_notional;
  limits.base_daily_loss_limit = max_daily_loss;
  limits.base_leverage_limit = max_leverage;
  limits.peak_equity = config_.initial_capital;
  limits.current_equity = config_.initial_capital;
  std::lock_guard guard(lock_);
  core_.set_risk_limits(std::move(limits));
}

void Engine::update_daily_pnl(double pnl) {
  std::lock_guard guard(lock_);
  core_.set_daily_pnl(pnl);
}

void Engine::update_leverage(double leverage) {
  std::lock_guard guard(lock_);
  core_.set_leverage(leverage);
}

std::uint64_t Engine::pending_count() const {
  std::lock_guard guard(lock_);
  return core_.bus().pending_count();
}

}  // namespace vaskor::engine
