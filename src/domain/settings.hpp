// Settings and result records of backtests, static risk limits and the Hyperliquid
// venue. Defaults live in the member initialisers.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "domain/enums.hpp"

namespace vaskor::domain {

// The counters and figures are independent. Winning and losing trades need not add up to the
// total, and the average trade result is a stored field that the expectancy function does not
// read.
struct BacktestResults {
  double initial_balance = 0.0;
  double final_balance = 0.0;
  double total_pnl = 0.0;
  double return_pct = 0.0;
  std::uint64_t total_trades = 0;
  std::uint64_t winning_trades = 0;
  std::uint64_t losing_trades = 0;
  double total_volume = 0.0;
  double total_commission = 0.0;
  double max_drawdown_pct = 0.0;
  double sharpe_ratio = 0.0;
  double sortino_ratio = 0.0;
  double calmar_ratio = 0.0;
  std::uint64_t start_time_ns = 0;
  std::uint64_t end_time_ns = 0;
  double avg_trade_pnl = 0.0;
  std::uint32_t max_consecutive_wins = 0;
  std::uint32_t max_consecutive_losses = 0;

  double win_rate() const;
  double profit_factor() const;
  double expectancy() const;
  std::string summary() const;
};

// The account fields are optional, so an unset value stays distinct from an empty string.
struct HyperliquidConfig {
  Network network = Network::Mainnet;
  std::optional<std::string> account_address;
  std::optional<std::string> private_key;
  std::optional<std::string> vault_address;

  // The empty braces leave the three optional fields unset; only the network is chosen. Adding a
  // member means revisiting both factories, since they fill the record by position.
  static HyperliquidConfig mainnet() { return {Network::Mainnet, {}, {}, {}}; }
  static HyperliquidConfig testnet() { return {Network::Testnet, {}, {}, {}}; }
};

// The default time range spans every representable timestamp, so a run is unbounded until the
// caller narrows it.
struct BacktestConfig {
  std::uint64_t start_time_ns = 0;
  std::uint64_t end_time_ns = std::numeric_limits<std::uint64_t>::max();
  double initial_balance = 100000.0;
  double commission_rate = 0.0004;
  // In basis points: 10 is 0.1%.
  double slippage_bps = 10.0;
  FillModel fill_model = FillModel::Immediate;
  LatencyModel latency_model = LatencyModel::Zero;
  double latency_ms = 0.0;
};

// Holds limits without enforcing them. The default order size is a tenth of the default position
// size, so reaching the full position takes at least ten orders of maximum size.
struct RiskConfig {
  double max_position_size = 1000000.0;
  double max_order_size = 100000.0;
  double max_daily_loss = 10000.0;
  std::uint32_t max_open_orders = 100;
  std::uint32_t max_positions = 50;
  double max_leverage = 10.0;
};

}  // namespace vaskor::domain
