// Orders, fills, positions and the order requests a strategy queues. Plain records:
// every field keeps the value it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"

namespace vaskor::domain {

struct Order {
  std::string order_id;
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  OrderType order_type = OrderType::Market;
  std::optional<double> price;
  double quantity = 0.0;
  double filled_quantity = 0.0;
  OrderState state = OrderState::New;
  std::uint64_t created_ns = 0;

  double remaining_quantity() const { return quantity - filled_quantity; }
  bool is_filled() const { return state == OrderState::Filled; }
  bool is_active() const { return domain::is_active(state); }
  // Percent filled; 0.0 for a zero quantity (a NaN quantity passes the guard).
  double fill_percentage() const;
};

struct Fill {
  std::string fill_id;
  std::string order_id;
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  double price = 0.0;
  double quantity = 0.0;
  double commission = 0.0;
  bool is_maker = false;
  std::uint64_t timestamp_ns = 0;

  double notional() const { return price * quantity; }
  double net_value() const { return price * quantity - commission; }
};

struct Position {
  InstrumentId instrument_id;
  PositionSide side = PositionSide::Flat;
  double quantity = 0.0;
  double avg_entry_price = 0.0;
  double realized_pnl = 0.0;
  double unrealized_pnl = 0.0;

  bool is_flat() const { return side == PositionSide::Flat; }
  bool is_long() const { return side == PositionSide::Long; }
  bool is_short() const { return side == PositionSide::Short; }
  double total_pnl() const { return realized_pnl + unrealized_pnl; }
  double notional() const { return quantity * avg_entry_price; }
  // Percent of the entry notional; 0.0 when that notional is zero.
  double pnl_percentage() const;
};

struct OrderRequest {
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  OrderType order_type = OrderType::Market;
  std::optional<double> price;
  double quantity = 0.0;
  TimeInForce time_in_force = TimeInForce::GTC;
  bool reduce_only = false;
};

}  // namespace vaskor::domain
