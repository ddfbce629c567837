/*
 * Derives trade statistics from the stored counters and prints a short report. The report calls
 * the win rate function but takes the other figures as stored, so they must be filled in first.
 */
#include "domain/settings.hpp"

#include <limits>

#include "core_types/number_text.hpp"

namespace vaskor::domain {

double BacktestResults::win_rate() const {
  if (total_trades == 0) return 0.0;
  // Converting before dividing avoids integer division: 2 wins in 3 trades give 66.67, not 0.
  return static_cast<double>(winning_trades) / static_cast<double>(total_trades) * 100.0;
}

double BacktestResults::profit_factor() const {
  // Also the answer when there were no trades at all.
  if (losing_trades == 0) return std::numeric_limits<double>::infinity();
  // A ratio of trade counts, not of money: 6 wins and 4 losses give 1.5.
  return static_cast<double>(winning_trades) / static_cast<double>(losing_trades);
}

double BacktestResults::expectancy() const {
  if (total_trades == 0) return 0.0;
  return total_pnl / static_cast<double>(total_trades);
}

std::string BacktestResults::summary() const {
  std::string out = "Backtest Results:\n  PnL: $";
  text::append_fixed(out, total_pnl, 2);
  out += " (";
  text::append_fixed(out, return_pct, 2);
  out += "%)\n  Trades: ";
  text::append_uint(out, total_trades);
  out += " (Win Rate: ";
  text::append_fixed(out, win_rate(), 1);
  out += "%)\n  Sharpe: ";
  text::append_fixed(out, sharpe_ratio, 2);
  out += "\n  Max DD: ";
  text::append_fixed(out, max_drawdown_pct, 2);
  out += '%';
  return out;
}

}  // namespace vaskor::domain
