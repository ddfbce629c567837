// Market events handed to every strategy by EngineCore::dispatch_market_event.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "domain/enums.hpp"
#include "domain/instrument_id.hpp"
#include "domain/market_data.hpp"

namespace vaskor::engine {

// side starts as Buy, so a producer that leaves it unset reports a buy.
struct TradeEvent {
  domain::InstrumentId instrument;
  double price = 0.0;
  double quantity = 0.0;
  domain::OrderSide side = domain::OrderSide::Buy;
  std::uint64_t time_ns = 0;
};

// Holds one price and size for each side, where BookEvent carries whole vectors of levels.
struct QuoteEvent {
  domain::InstrumentId instrument;
  double bid_price = 0.0;
  double bid_size = 0.0;
  double ask_price = 0.0;
  double ask_size = 0.0;
  std::uint64_t time_ns = 0;
};

// Has no time_ns, unlike the other two alternatives; a strategy needing a time must take it from
// its EngineContext.
struct BookEvent {
  domain::InstrumentId instrument;
  std::vector<domain::BookLevel> bids;
  std::vector<domain::BookLevel> asks;
};

using MarketEvent = std::variant<TradeEvent, QuoteEvent, BookEvent>;

}  // namespace vaskor::engine
