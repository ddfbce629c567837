/*
 * Computes percentages for orders and positions, returning zero instead of dividing by zero.
 */
#include "domain/orders.hpp"

namespace vaskor::domain {

double Order::fill_percentage() const {
  if (quantity == 0.0) return 0.0;
  return filled_quantity / quantity * 100.0;
}

double Position::pnl_percentage() const {
  const double entry_notional = quantity * avg_entry_price;
  if (entry_notional == 0.0) return 0.0;
  // With 2 units entered at 50 and a total profit of 5, this is 5 / 100 * 100 = 5.
  return (realized_pnl + unrealized_pnl) / entry_notional * 100.0;
}

}  // namespace vaskor::domain
