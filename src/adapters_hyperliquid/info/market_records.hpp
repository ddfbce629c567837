// Market-data records as the client hands them out: candles, perpetual, spot and outcome
// metadata, and L2 books with their derived figures, built from the wire records of the
// information path and the WebSocket feed. Decimal texts are parsed here; a text that does
// not parse reads as 0.0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/info/market_meta.hpp"
#include "adapters_hyperliquid/info/market_replies.hpp"

namespace vaskor::hyperliquid::records {

// A decimal text as a double: optional sign, digits with optional fraction and exponent,
// or inf / infinity / nan in any case. No white space, no hexadecimal; anything else,
// the empty text included, gives 0.0.
double parse_wire_number(std::string_view text);

struct HyperliquidCandle {
  std::uint64_t timestamp = 0;  // open time, ms since the Unix epoch
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  std::uint64_t num_trades = 0;

  static HyperliquidCandle from_wire(hyperliquid::wire::HyperliquidCandle wire);
  // Open time in nanoseconds, or nothing when it does not fit in 64 bits.
  std::optional<std::uint64_t> timestamp_ns() const;
  // "HyperliquidCandle(t=..., o=..., h=..., l=..., c=..., v=...)" with two decimals.
  std::string text_form() const;
};

struct HyperliquidAsset {
  std::string name;
  std::uint32_t sz_decimals = 0;
  std::optional<std::uint32_t> max_leverage;

  // "HyperliquidAsset(name='BTC', sz_decimals=5, max_leverage=Some(50))"
  std::string text_form() const;
};

struct HyperliquidMeta {
  std::vector<HyperliquidAsset> symbols;  // the universe, in reply order
  std::optional<std::string> collateral_token;

  static HyperliquidMeta from_wire(hyperliquid::wire::HyperliquidMeta wire);
  std::vector<std::string> symbol_names() const;
  // The first asset named exactly `name`.
  std::optional<HyperliquidAsset> get_asset(std::string_view name) const;
};

struct HyperliquidSpotToken {
  std::string name;
  std::uint32_t sz_decimals = 0;
  std::optional<std::uint32_t> wei_decimals;
  std::uint32_t index = 0;
  std::optional<std::string> token_id;
  std::optional<bool> is_canonical;
  std::optional<std::string> full_name;
};

struct HyperliquidSpotMarket {
  std::string name;
  std::uint32_t index = 0;
  std::vector<std::uint32_t> tokens;  // token indices
  std::optional<bool> is_canonical;
};

struct HyperliquidSpotMeta {
  std::vector<HyperliquidSpotToken> tokens;
  std::vector<HyperliquidSpotMarket> markets;  // the reply's universe

  static HyperliquidSpotMeta from_wire(hyperliquid::wire::HyperliquidSpotMeta wire);
  std::vector<std::string> token_names() const;
  std::vector<std::string> market_names() const;
};

struct HyperliquidOutcomeSideSpec {
  std::string name;
};

// One HIP-4 outcome market. A side s (0 or 1) of outcome o is encoded as 10 * o + s;
// its asset id is 100000000 + encoding, its coin "#{encoding}" and its token "+{encoding}".
// The figures are computed in 64 bits, so large outcome numbers stay exact.
struct HyperliquidOutcome {
  std::uint32_t outcome = 0;
  std::string name;
  std::string description;
  std::vector<HyperliquidOutcomeSideSpec> side_specs;

  // Fails with "invalid HIP-4 outcome side {}; expected 0 or 1" for any other side.
  std::expected<std::uint64_t, std::string> encoding(std::uint32_t side) const;
  std::expected<std::uint64_t, std::string> asset_id(std::uint32_t side) const;
  std::expected<std::string, std::string> coin(std::uint32_t side) const;
  std::expected<std::string, std::string> token_name(std::uint32_t side) const;
};

struct HyperliquidOutcomeMeta {
  std::vector<HyperliquidOutcome> outcomes;

  static HyperliquidOutcomeMeta from_wire(hyperliquid::wire::HyperliquidOutcomeMeta wire);
  std::vector<std::string> outcome_names() const;
};

struct HyperliquidL2Level {
  double price = 0.0;
  double size = 0.0;
  std::uint32_t num_orders = 0;
};

std::vector<HyperliquidL2Level> convert_price_levels(std::vector<wire::PriceLevel> levels);

// One book snapshot with its derived figures. The levels keep the wire order.
struct HyperliquidL2BookUpdate {
  std::string coin;
  std::uint64_t timestamp_ms = 0;
  std::vector<HyperliquidL2Level> bids;
  std::vector<HyperliquidL2Level> asks;
  double best_bid = 0.0;
  double best_ask = 0.0;
  double mid_price = 0.0;
  double spread = 0.0;
  double spread_bps = 0.0;
  double total_bid_size = 0.0;
  double total_ask_size = 0.0;
  double imbalance = 0.0;

  // Bids from the first level list, asks from the second; further lists are ignored.
  static HyperliquidL2BookUpdate from_book(wire::L2BookData book);
  // The update of a book already read into levels: the derived figures are filled in.
  static HyperliquidL2BookUpdate from_levels(std::string coin, std::uint64_t timestamp_ms,
                                             std::vector<HyperliquidL2Level> bids,
                                             std::vector<HyperliquidL2Level> asks);
  // "HyperliquidL2BookUpdate(coin='BTC', mid=100.100000, spread_bps=19.980)"
  std::string text_form() const;
};

}  // namespace vaskor::hyperliquid::records
