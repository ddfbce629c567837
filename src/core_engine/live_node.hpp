// The live-trading node: a connection state machine that gates order submission on
// its state, a circuit breaker and a daily-loss limit; it numbers accepted orders and
// counts orders, fills and connection errors. It sends nothing anywhere: the caller
// reports outcomes back through on_fill, on_connection_error and the breaker calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core_engine/circuit_breaker.hpp"
#include "core_engine/engine_core.hpp"
#include "core_engine/error.hpp"
#include "core_types/clock.hpp"
#include "domain/enums.hpp"

namespace vaskor::engine {

// Connecting is never entered; ShuttingDown only inside disconnect.
enum class LiveNodeState : std::uint8_t { Disconnected, Connecting, Connected, Trading, Error, ShuttingDown };

// Bare variant name: "Disconnected", "Trading", ...
std::string_view live_node_state_name(LiveNodeState state);

// The defaults are those of the Python LiveNodeConfig constructor; instance_id and
// venue are always given there.
struct LiveNodeConfig {
  std::string instance_id;
  domain::Venue venue = domain::Venue::Hyperliquid;
  std::optional<std::string> api_key;
  std::optional<std::string> api_secret;
  bool use_testnet = false;
  double initial_capital = 100000.0;
  double max_position_notional = 50000.0;
  double max_daily_loss = 5000.0;
  double max_leverage = 10.0;
  std::uint32_t circuit_breaker_threshold = 5;
  std::uint64_t circuit_breaker_recovery_ms = 30000;
  std::uint64_t reconnect_initial_delay_ms = 1000;
  std::uint64_t reconnect_max_delay_ms = 30000;
  bool paper_trading = true;
};

class LiveNode {
 public:
  explicit LiveNode(LiveNodeConfig config, std::shared_ptr<const WallClock> wall_clock = system_wall_clock(),
                    std::shared_ptr<const MonotonicClock> monotonic_clock = system_monotonic_clock());
  LiveNode(const LiveNode&) = delete;
  LiveNode& operator=(const LiveNode&) = delete;

  // From any state to Connected, starting the engine core.
  Result<void> connect();
  // From any state to Disconnected, stopping the engine core.
  Result<void> disconnect();
  // Connected -> Trading when the breaker admits.
  Result<void> start_trading();
  // Trading -> Connected; other states stay.
  void stop_trading();
  // Admits an order and returns its id "{instance_id}_{n}".
  Result<std::string> submit_order();
  Result<void> cancel_order();
  void on_fill(double realized_pnl);
  void on_connection_error(std::string error);
  // Trading, breaker admitting and daily P&L neither NaN nor +inf and strictly above the
  // loss limit. Uses a breaker admission like any request.
  bool is_ready();
  bool circuit_allows_request();
  void record_success();
  void record_failure(std::string error);
  void reset_circuit_breaker();
  CircuitState circuit_state();

  LiveNodeState state() const;
  double daily_pnl() const;
  std::uint64_t total_orders() const;
  std::uint64_t total_fills() const;
  std::uint32_t connection_errors() const;
  void reset_daily_stats();
  const LiveNodeConfig& config() const { return config_; }

  CircuitBreaker& circuit_breaker() { return *circuit_breaker_; }
  // Runs `fn` on the engine core under its lock.
  template <class Fn>
  decltype(auto) with_engine(Fn&& fn) {
    std::lock_guard guard(engine_lock_);
    return fn(engine_);
  }

 private:
  // True when `pnl` is past the daily-loss limit for order admission. A day figure of
  // NaN or +inf counts as past every limit (+inf included), and so does a NaN limit, so a
  // broken figure never switches the limit off.
  bool over_daily_loss(double pnl) const;

  const LiveNodeConfig config_;
  std::shared_ptr<CircuitBreaker> circuit_breaker_;
  // Held together only as state, then engine; the breaker's own locks come last.
  mutable std::mutex state_lock_;
  LiveNodeState state_ = LiveNodeState::Disconnected;
  mutable std::mutex engine_lock_;
  EngineCore engine_;
  mutable std::mutex daily_pnl_lock_;
  double daily_pnl_ = 0.0;
  mutable std::mutex total_orders_lock_;
  std::uint64_t total_orders_ = 0;
  mutable std::mutex total_fills_lock_;
  std::uint64_t total_fills_ = 0;
  mutable std::mutex connection_errors_lock_;
  std::uint32_t connection_errors_ = 0;
};

}  // namespace vaskor::engine
