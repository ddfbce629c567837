// Settings of execution algorithms and a market snapshot for them. Records with
// defaults; nothing here runs an algorithm.
#pragma once

#include <cstdint>
#include <optional>

#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"

namespace vaskor::domain {

struct TwapParams {
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  double total_quantity = 0.0;
  std::uint64_t duration_secs = 0;
  std::uint32_t num_slices = 10;
  bool randomize_timing = true;
  std::optional<double> limit_price;

  double slice_quantity() const { return total_quantity / static_cast<double>(num_slices); }
  double slice_interval_secs() const {
    return static_cast<double>(duration_secs) / static_cast<double>(num_slices);
  }
};

struct VwapParams {
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  double total_quantity = 0.0;
  double participation_rate = 0.1;
  double min_slice = 0.0;
  double max_slice = 1000000.0;
  std::optional<double> limit_price;
};

struct IcebergParams {
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  double total_quantity = 0.0;
  double display_quantity = 0.0;
  double limit_price = 0.0;
  double variance_pct = 0.1;
};

struct AdaptiveParams {
  InstrumentId instrument_id;
  OrderSide side = OrderSide::Buy;
  double total_quantity = 0.0;
  double urgency = 0.5;
  double risk_aversion = 0.5;
  std::uint64_t max_duration_secs = 0;
  std::optional<double> limit_price;
};

struct MarketConditions {
  double bid = 0.0;
  double ask = 0.0;
  double bid_size = 0.0;
  double ask_size = 0.0;
  double recent_volume = 0.0;
  double volatility = 0.0;

  double mid_price() const { return (bid + ask) * 0.5; }
  // 0.0 unless the mid price is positive.
  double spread_bps() const;
  // (bid size - ask size) / total size; 0.0 unless the total is positive.
  double book_imbalance() const;
};

}  // namespace vaskor::domain
