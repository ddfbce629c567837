// Market-data records: immutable values with a few derived quantities. Nothing is
// validated or sorted; the first level of a book side is its best level.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"

namespace vaskor::domain {

struct TradeTick {
  InstrumentId instrument_id;
  double price = 0.0;
  double quantity = 0.0;
  OrderSide side = OrderSide::Buy;
  std::uint64_t timestamp_ns = 0;

  double notional() const { return price * quantity; }
};

struct QuoteTick {
  InstrumentId instrument_id;
  double bid_price = 0.0;
  double bid_size = 0.0;
  double ask_price = 0.0;
  double ask_size = 0.0;
  std::uint64_t timestamp_ns = 0;

  double mid_price() const { return (bid_price + ask_price) * 0.5; }
  double spread() const { return ask_price - bid_price; }
  // No guard: a zero mid gives an infinity, or NaN with a zero spread.
  double spread_bps() const { return (ask_price - bid_price) / ((ask_price + bid_price) * 0.5) * 10000.0; }
};

struct BookLevel {
  double price = 0.0;
  double size = 0.0;
};

struct OrderBook {
  InstrumentId instrument_id;
  std::vector<BookLevel> bids;
  std::vector<BookLevel> asks;
  std::uint64_t timestamp_ns = 0;

  std::optional<BookLevel> best_bid() const;
  std::optional<BookLevel> best_ask() const;
  std::optional<double> mid_price() const;
  std::optional<double> spread() const;
  // Sum of the sizes of the first `depth` levels, starting from -0.0.
  double bid_depth(std::uint64_t depth) const;
  double ask_depth(std::uint64_t depth) const;
};

struct Bar {
  InstrumentId instrument_id;
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  std::uint64_t timestamp_ns = 0;

  double range() const { return high - low; }
  double body() const;
  bool is_bullish() const { return close > open; }
  bool is_bearish() const { return open > close; }
};

}  // namespace vaskor::domain
