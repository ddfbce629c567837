// Candle and order-book replies of the information path ("candleSnapshot", "l2Book"), in
// `wire::` as the exchange sends them (the records Python sees are in market_records.hpp).
// Prices and sizes stay the exchange's decimal texts; consumers parse them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid::wire {

// One candle as the exchange sends it.
struct HyperliquidCandle {
  std::uint64_t t = 0;  // open time, ms since the Unix epoch
  std::string o;        // open
  std::string h;        // high
  std::string l;        // low
  std::string c;        // close
  std::string v;        // volume
  std::uint64_t n = 0;  // number of trades
};

// One price level of a book side.
struct PriceLevel {
  std::string px;
  std::string sz;
  std::uint32_t n = 0;  // orders at this price
};

// An L2 book, from the "l2Book" reply or the feed's "l2Book" channel. The first level list
// is taken as the bids and the second as the asks; any number of lists is read.
struct L2BookData {
  std::string coin;
  std::uint64_t time = 0;  // ms since the Unix epoch
  std::vector<std::vector<PriceLevel>> levels;
};

Decoded<std::vector<HyperliquidCandle>> decode_candles(std::string_view body);
Decoded<L2BookData> decode_l2_book(std::string_view body);
// The "l2Book" reply as the information client reads it: the literal null is no book.
Decoded<std::optional<L2BookData>> decode_optional_l2_book(std::string_view body);

}  // namespace vaskor::hyperliquid::wire
