// A subscription to one feed of the exchange's WebSocket and its request text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vaskor::hyperliquid {

enum class WsSubscriptionKind : std::uint8_t {
  AllMids = 0,
  L2Book = 1,
  Trades = 2,
  Candle = 3,
  UserFills = 4,
  UserOrders = 5,
  UserFunding = 6,
  Notification = 7,
};

struct WsSubscription {
  WsSubscriptionKind kind = WsSubscriptionKind::AllMids;
  std::optional<std::string> coin;  // for L2Book, Trades and Candle; ignored by the others

  // {"method":"subscribe","subscription":{"type":...}} with "coin" for the per-coin kinds and
  // "interval":"1m" for candles. A per-coin kind without a coin gives the empty text. The
  // coin is written as a JSON string, escaped, never altered otherwise.
  std::string to_message() const;
};

}  // namespace vaskor::hyperliquid
