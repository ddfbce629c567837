/*
 * Derives spread and imbalance from a snapshot, guarding each division.
 */
#include "domain/execution_params.hpp"

namespace vaskor::domain {

double MarketConditions::spread_bps() const {
  const double mid = (bid + ask) * 0.5;
  // Bid 99 and ask 101 give 2 / 100 * 10000 = 200.
  if (mid > 0.0) return (ask - bid) / mid * 10000.0;
  return 0.0;
}

double MarketConditions::book_imbalance() const {
  const double total = ask_size + bid_size;
  // Ranges from -1 to 1 for non-negative sizes.
  if (total > 0.0) return (bid_size - ask_size) / total;
  return 0.0;
}

}  // namespace vaskor::domain
