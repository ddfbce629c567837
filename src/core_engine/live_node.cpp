/*
 * Gates a trading session with a node state, a daily loss limit and a circuit breaker. The usual
 * path is connect, start_trading, then submit_order, with stop_trading and disconnect leading
 * back. submit_order checks and numbers an order and returns its id; it sends nothing itself.
 * Where both are held, state_lock_ is taken before engine_lock_. A breaker check uses up a trial
 * slot in HalfOpen, so the order of checks matters and even yes-or-no questions can have an
 * effect.
 */
#include "core_engine/live_node.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core_types/number_text.hpp"

namespace vaskor::engine {
namespace {

// Only the id, capital and leverage come from the node's configuration. With simulated mode off
// the core reads the wall clock, so starting and stopping it can fail on a bad reading.
EngineSettings node_engine_settings(const LiveNodeConfig& config) {
  EngineSettings settings;
  settings.instance_id = config.instance_id;
  settings.max_events_per_tick = 1000;
  settings.enable_event_log = true;
  settings.simulated_mode = false;
  settings.initial_capital = config.initial_capital;
  settings.max_open_positions = 10;
  settings.max_leverage = config.max_leverage;
  return settings;
}

// The trial limit and the success threshold are both 3, so three admitted calls that succeed are
// just enough to close the breaker. A limit below the threshold could not close it through
// admitted calls alone.
CircuitBreakerConfig node_breaker_config(const LiveNodeConfig& config) {
  CircuitBreakerConfig breaker;
  breaker.failure_window_ms = 60000;
  breaker.recovery_ms = config.circuit_breaker_recovery_ms;
  breaker.failure_threshold = config.circuit_breaker_threshold;
  breaker.success_threshold = 3;
  breaker.half_open_max_calls = 3;
  return breaker;
}

// NaN and +inf are not sums of real fills: once the day's figure is either, no later loss
// can move it, so it would hide every loss that follows.
bool day_figure_unreadable(double pnl) {
  // Minus infinity is left out because it already compares below any finite loss limit.
  return std::isnan(pnl) || pnl == std::numeric_limits<double>::infinity();
}

std::string with_state(std::string_view prefix, LiveNodeState state) {
  std::string message(prefix);
  message += live_node_state_name(state);
  return message;
}

}  // namespace

std::string_view live_node_state_name(LiveNodeState state) {
  switch (state) {
    case LiveNodeState::Disconnected: return "Disconnected";
    case LiveNodeState::Connecting: return "Connecting";
    case LiveNodeState::Connected: return "Connected";
    case LiveNodeState::Trading: return "Trading";
    case LiveNodeState::Error: return "Error";
    case LiveNodeState::ShuttingDown: return "ShuttingDown";
  }
  return "Disconnected";
}

// The breaker and the engine are built from config_, since the parameter has been moved from;
// config_ must be initialised before both.
LiveNode::LiveNode(LiveNodeConfig config, std::shared_ptr<const WallClock> wall_clock,
                   std::shared_ptr<const MonotonicClock> monotonic_clock)
    : config_(std::move(config)),
      circuit_breaker_(std::make_shared<CircuitBreaker>(config_.instance_id, node_breaker_config(config_),
                                                        std::move(monotonic_clock))),
      engine_(node_engine_settings(config_), std::move(wall_clock)) {}

Result<void> LiveNode::connect() {
  // This check comes before the key test, so in HalfOpen a connect refused for a missing key has
  // still used a trial slot.
  if (!circuit_breaker_->allow_request()) {
    // The refusal names the state as read again after the check.
    std::string message = "Circuit breaker is open - cannot connect. State: ";
    message += circuit_state_name(circuit_breaker_->state());
    return fail(std::move(message));
  }
  if (!config_.api_key && !config_.paper_trading)
    return fail("API key required for live trading. Set paper_trading=True for simulation.");
  std::lock_guard state_guard(state_lock_);
  std::lock_guard engine_guard(engine_lock_);
  // The core starts only from Idle or Stopped; a running core is left as it is.
  if (auto started = engine_.start(); !started) return started;
  // Reached only after a successful start, so a failed one leaves the node state alone. A connect
  // while Trading also arrives here and drops the node back to Connected.
  state_ = LiveNodeState::Connected;
  circuit_breaker_->record_success();
  return {};
}

// The state lock is held throughout, so state() reports the earlier state or the final one, not
// ShuttingDown. If the core cannot stop, the earlier state returns and the call can be repeated. A
// core that is not running counts as stopped, so this also leads out of Error.
Result<void> LiveNode::disconnect() {
  std::lock_guard state_guard(state_lock_);
  const LiveNodeState previous = state_;
  state_ = LiveNodeState::ShuttingDown;
  std::lock_guard engine_guard(engine_lock_);
  if (auto stopped = engine_.stop(); !stopped) {
    state_ = previous;
    return stopped;
  }
  state_ = LiveNodeState::Disconnected;
  return {};
}

Result<void> LiveNode::start_trading() {
  std::lock_guard state_guard(state_lock_);
  // Tested before the breaker, so a call in the wrong state costs no trial slot.
  if (state_ != LiveNodeState::Connected)
    return fail(with_state("Cannot start trading - not connected. State: ", state_));
  if (!circuit_breaker_->allow_request()) return fail("Circuit breaker is open - trading disabled");
  state_ = LiveNodeState::Trading;
  return {};
}

void LiveNode::stop_trading() {
  std::lock_guard state_guard(state_lock_);
  // Other states stay as they are; Error, for one, must not turn into Connected here.
  if (state_ == LiveNodeState::Trading) state_ = LiveNodeState::Connected;
}

// With a limit of 1000, a figure of -1000 passes and -1000.01 is over.
bool LiveNode::over_daily_loss(double pnl) const {
  // Negated so that a NaN limit refuses too.
  return day_figure_unreadable(pnl) || !(pnl >= -config_.max_daily_loss);
}

// The state is read once and its lock released, so a stop_trading that runs meanwhile does not
// hold back an order past the first check. The loss test follows the breaker check, so an order
// refused for losses has used a trial slot in HalfOpen.
Result<std::string> LiveNode::submit_order() {
  const LiveNodeState current = state();
  if (current != LiveNodeState::Trading)
    return fail(with_state("Cannot submit order - not in trading state. State: ", current));
  if (!circuit_breaker_->allow_request()) return fail("Circuit breaker is open - orders blocked");
  const double pnl = daily_pnl();
  if (over_daily_loss(pnl)) {
    std::string message = "Daily loss limit exceeded: ";
    text::append_shortest(message, pnl);
    message += " < -";
    text::append_shortest(message, config_.max_daily_loss);
    return fail(std::move(message));
  }
  std::lock_guard orders_guard(total_orders_lock_);
  // Incrementing and reading under one lock keeps ids distinct within this node: with the id
  // "node", the third order is "node_3".
  ++total_orders_;
  std::string order_id = config_.instance_id;
  order_id += '_';
  text::append_uint(order_id, total_orders_);
  // Success here means the order was accepted and numbered, not filled; it still counts towards
  // closing a HalfOpen breaker.
  circuit_breaker_->record_success();
  return order_id;
}

// Neither the node state nor the loss limit is tested, so cancels still pass after trading has
// stopped or the limit is exceeded.
Result<void> LiveNode::cancel_order() {
  if (!circuit_breaker_->allow_request()) return fail("Circuit breaker is open - cancels blocked");
  circuit_breaker_->record_success();
  return {};
}

void LiveNode::on_fill(double realized_pnl) {
  {
    std::lock_guard guard(total_fills_lock_);
    ++total_fills_;
  }
  {
    std::lock_guard guard(daily_pnl_lock_);
    // A NaN added here stays in the sum and blocks orders until reset_daily_stats.
    daily_pnl_ += realized_pnl;
  }
  std::lock_guard engine_guard(engine_lock_);
  engine_.set_daily_pnl(realized_pnl);  // this fill's figure, not the running total
  // Fills report success without asking for admission first, so in HalfOpen they help close the
  // breaker without using slots.
  circuit_breaker_->record_success();
}

void LiveNode::on_connection_error(std::string error) {
  {
    std::lock_guard guard(connection_errors_lock_);
    // The counter stops at its maximum instead of wrapping to zero.
    if (connection_errors_ < std::numeric_limits<std::uint32_t>::max()) ++connection_errors_;
  }
  circuit_breaker_->record_failure(std::move(error));
  // Errors that leave the breaker short of Open do not change the node state.
  if (circuit_breaker_->state() == CircuitState::Open) {
    std::lock_guard state_guard(state_lock_);
    state_ = LiveNodeState::Error;
  }
}

// The breaker is asked whatever the other answers are, so polling this in HalfOpen uses up trial
// slots that orders would need, and refusals add to the rejected count.
bool LiveNode::is_ready() {
  const LiveNodeState current = state();
  const bool admitted = circuit_breaker_->allow_request().has_value();
  const double pnl = daily_pnl();
  // Stricter than the order check: at exactly the limit an order is admitted, but not ready.
  return !over_daily_loss(pnl) && pnl > -config_.max_daily_loss && current == LiveNodeState::Trading && admitted;
}

bool LiveNode::circuit_allows_request() { return circuit_breaker_->allow_request().has_value(); }

void LiveNode::record_success() { circuit_breaker_->record_success(); }

void LiveNode::record_failure(std::string error) { circuit_breaker_->record_failure(std::move(error)); }

void LiveNode::reset_circuit_breaker() { circuit_breaker_->reset(); }

// Asking can itself move an expired Open breaker to HalfOpen, but takes no trial slot.
CircuitState LiveNode::circuit_state() { return circuit_breaker_->state(); }

// Takes the state lock itself; start_trading already holds it and therefore reads state_ directly.
LiveNodeState LiveNode::state() const {
  std::lock_guard guard(state_lock_);
  return state_;
}

double LiveNode::daily_pnl() const {
  std::lock_guard guard(daily_pnl_lock_);
  return daily_pnl_;
}

std::uint64_t LiveNode::total_orders() const {
  std::lock_guard guard(total_orders_lock_);
  return total_orders_;
}

std::uint64_t LiveNode::total_fills() const {
  std::lock_guard guard(total_fills_lock_);
  return total_fills_;
}

std::uint32_t LiveNode::connection_errors() const {
  std::lock_guard guard(connection_errors_lock_);
  return connection_errors_;
}

// Only the node's running sum is cleared. The order count goes on, so later ids do not repeat
// earlier ones, and the figure last given to the core stays.
void LiveNode::reset_daily_stats() {
  std::lock_guard guard(daily_pnl_lock_);
  daily_pnl_ = 0.0;
}

}  // namespace vaskor::engine
