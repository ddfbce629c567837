// The typed form of a message of the exchange's WebSocket feed. A message names its
// channel in "channel" (anywhere among its members, or first in the array form) and carries
// the payload under "data".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/info/account_records.hpp"
#include "adapters_hyperliquid/info/market_replies.hpp"
#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid {

struct AllMidsData {
  std::unordered_map<std::string, std::string> mids;  // a coin given twice keeps its last value
};

struct TradeData {
  std::string coin;
  std::string side;
  std::string px;
  std::string sz;
  std::uint64_t time = 0;
  std::uint64_t tid = 0;
};

struct OrderData {
  std::string coin;
  std::string side;
  std::string limit_px;  // wire key "limit_px"
  std::string sz;
  std::uint64_t oid = 0;
  std::uint64_t timestamp = 0;
  std::string order_type;  // wire key "order_type"
};

struct NotificationData {
  std::string notification;
};

// The payload of the user channel, tagged by "type": a name, or its position 0, 1 or 2.
struct UserData {
  struct Fill {
    FillData data;
  };
  struct Order {
    OrderData data;
  };
  struct Notification {
    NotificationData data;
  };
  std::variant<Fill, Order, Notification> value;
};

struct HyperliquidWsMessage {
  struct AllMids {
    AllMidsData data;
  };
  struct L2Book {
    wire::L2BookData data;
  };
  struct Trades {
    std::vector<TradeData> data;
  };
  struct User {
    UserData data;
  };
  std::variant<AllMids, L2Book, Trades, User> value;

  // Reads the whole text of one received message. Failures of the outer value (syntax,
  // trailing text, nesting, the channel tag) end with " at line {} column {}"; failures
  // inside the payload carry no position.
  static Decoded<HyperliquidWsMessage> parse(std::string_view text);
};

}  // namespace vaskor::hyperliquid
