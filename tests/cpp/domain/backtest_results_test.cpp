/*
 * Checks the ratios that BacktestResults works out from its counts and PnL, and the summary text
 * that shows them, with and without trades. The results() helper sets the counts and PnL, and
 * tests add other fields when they need them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/settings.hpp"

namespace vaskor::domain {
namespace {

BacktestResults results(std::uint64_t trades, std::uint64_t wins, std::uint64_t losses, double pnl) {
  BacktestResults r;
  r.total_trades = trades;
  r.winning_trades = wins;
  r.losing_trades = losses;
  r.total_pnl = pnl;
  return r;
}

TEST(BacktestResults, RatiosAndGuards) {
  // Six wins in 10 trades are 60 percent, 6 / 4 gives 1.5, and 250 / 10 gives 25 per trade.
  const auto r = results(10, 6, 4, 250.0);
  EXPECT_EQ(r.win_rate(), 60.0);
  EXPECT_EQ(r.profit_factor(), 1.5);
  EXPECT_EQ(r.expectancy(), 25.0);
  const auto none = results(0, 0, 0, 5.0);
  EXPECT_EQ(none.win_rate(), 0.0);
  EXPECT_EQ(none.expectancy(), 0.0);
  // No losses gives infinity, even when there are no wins either.
  EXPECT_EQ(none.profit_factor(), std::numeric_limits<double>::infinity());
}

TEST(BacktestResults, SummaryText) {
  auto r = results(10, 6, 4, 1234.567);
  r.return_pct = 1.2345;
  r.sharpe_ratio = 1.5;
  r.max_drawdown_pct = 3.0;
  EXPECT_EQ(r.summary(),
            "Backtest Results:\n  PnL: $1234.57 (1.23%)\n  Trades: 10 (Win Rate: 60.0%)\n  Sharpe: 1.50\n"
            "  Max DD: 3.00%");
  // Negative zero keeps its sign in the text, and a NaN ratio is printed as NaN.
  auto empty = results(0, 0, 0, -0.0);
  empty.sharpe_ratio = std::nan("");
  EXPECT_EQ(empty.summary(),
            "Backtest Results:\n  PnL: $-0.00 (0.00%)\n  Trades: 0 (Win Rate: 0.0%)\n  Sharpe: NaN\n"
            "  Max DD: 0.00%");
}

}  // namespace
}  // namespace vaskor::domain
