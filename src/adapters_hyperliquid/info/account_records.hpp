// Account replies of the information path ("openOrders", "userFills", "allMids").
// Prices, sizes and fees stay the exchange's decimal texts; consumers parse them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid {

// One resting order of the account.
struct OpenOrderResponse {
  std::string coin;
  std::string limit_px;
  std::uint64_t oid = 0;
  std::string side;  // "B" is a buy
  std::string sz;
  std::uint64_t timestamp = 0;  // ms since the Unix epoch
};

// One fill of the account, from the "userFills" reply or the feed's user channel.
struct FillData {
  std::string coin;
  std::string px;
  std::string sz;
  std::string side;  // "B" is a buy
  std::uint64_t time = 0;  // ms since the Unix epoch
  std::uint64_t oid = 0;
  std::uint64_t tid = 0;
  std::string fee;
};

// Mid price text by coin. A coin given twice keeps its last value.
using MidPrices = std::unordered_map<std::string, std::string>;

Decoded<std::vector<OpenOrderResponse>> decode_open_orders(std::string_view body);
Decoded<std::vector<FillData>> decode_user_fills(std::string_view body);
Decoded<MidPrices> decode_all_mids(std::string_view body);

}  // namespace vaskor::hyperliquid
