// Metadata replies of the information path ("meta", "allPerpMetas", "spotMeta",
// "outcomeMeta") as the exchange sends them, and their readers. Each reader is a pure
// function of the body bytes. These wire forms live in `wire::`; the records Python sees,
// some of the same name, are in market_records.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid::wire {

// One perpetual asset; its position in the universe is its asset index.
struct HyperliquidAssetInfo {
  std::string name;
  std::uint32_t sz_decimals = 0;
  std::optional<std::uint32_t> max_leverage;
};

// The reply of "meta", and each element of the reply of "allPerpMetas".
struct HyperliquidMeta {
  // Any scalar is taken as text: null is absent, true gives "true", 7 gives "7",
  // 1e3 gives "1000.0"; an array or object fails the reply.
  std::optional<std::string> collateral_token;
  std::vector<HyperliquidAssetInfo> universe;
};

struct HyperliquidSpotTokenInfo {
  std::string name;
  std::uint32_t sz_decimals = 0;
  std::optional<std::uint32_t> wei_decimals;
  std::uint32_t index = 0;
  std::optional<std::string> token_id;
  std::optional<bool> is_canonical;
  std::optional<std::string> full_name;
};

struct HyperliquidSpotMarketInfo {
  std::string name;
  std::uint32_t index = 0;
  std::vector<std::uint32_t> tokens;
  std::optional<bool> is_canonical;
};

struct HyperliquidSpotMeta {
  std::vector<HyperliquidSpotTokenInfo> tokens;
  std::vector<HyperliquidSpotMarketInfo> universe;
};

struct HyperliquidOutcomeSideSpec {
  std::string name;
};

// One HIP-4 outcome market.
struct HyperliquidOutcome {
  std::uint32_t outcome = 0;
  std::string name;
  std::string description;
  std::vector<HyperliquidOutcomeSideSpec> side_specs;  // empty when the key is missing
};

struct HyperliquidOutcomeMeta {
  std::vector<HyperliquidOutcome> outcomes;
};

Decoded<HyperliquidMeta> decode_meta(std::string_view body);
Decoded<std::vector<HyperliquidMeta>> decode_all_perp_metas(std::string_view body);
Decoded<HyperliquidSpotMeta> decode_spot_meta(std::string_view body);
Decoded<HyperliquidOutcomeMeta> decode_outcome_meta(std::string_view body);

}  // namespace vaskor::hyperliquid::wire
