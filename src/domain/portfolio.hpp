// Portfolio and strategy records. The module fills nothing into them: a constructor
// stores its arguments and every other field starts at zero.
#pragma once

#include <cstdint>
#include <string>

namespace vaskor::domain {

// Plain storage: no field is recomputed when another changes. Code that updates the trade counts
// or the profit parts must also set the win rate and the total itself.
struct StrategyPerformance {
  std::string strategy_id;
  double total_pnl = 0.0;
  double realized_pnl = 0.0;
  double unrealized_pnl = 0.0;
  std::uint64_t total_trades = 0;
  std::uint64_t winning_trades = 0;
  double win_rate = 0.0;
  double sharpe_ratio = 0.0;
  double max_drawdown_pct = 0.0;
  double current_drawdown_pct = 0.0;
  double profit_factor = 0.0;
  double avg_trade_pnl = 0.0;
  // The one number in these records that does not start at zero, so a default record already shows
  // allocated capital.
  double capital_allocated = 100000.0;
  double return_on_capital = 0.0;
};

// Holds totals without links to the strategy records they may describe; updating one of those
// leaves this unchanged.
struct PortfolioStats {
  double total_pnl = 0.0;
  double portfolio_return = 0.0;
  double portfolio_sharpe = 0.0;
  std::uint64_t total_trades = 0;
  std::uint64_t strategy_count = 0;
  double active_return = 0.0;
};

// An aggregate, so a positional brace initialiser depends on the field order; swapping two doubles
// would still compile.
struct NettingResult {
  std::string instrument_symbol;
  double gross_long = 0.0;
  double gross_short = 0.0;
  double net_position = 0.0;
  double netting_efficiency = 0.0;
  double capital_saved = 0.0;
};

struct StrategyAttribution {
  std::string strategy_id;
  double total_return = 0.0;
  double active_return = 0.0;
  double tracking_error = 0.0;
  double information_ratio = 0.0;
  double portfolio_contribution = 0.0;
  double risk_contribution = 0.0;
};

}  // namespace vaskor::domain
