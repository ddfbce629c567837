// Replies of the exchange path: the order action's and both cancels'. Records are read
// from objects only; the trading client compares `status` with "ok".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid {

struct OrderIdResponse {
  std::uint64_t oid = 0;
};

// One order's outcome. Read by trial, in this order: {"resting":{...}}, {"filled":{...}},
// {"error":"..."}; other keys of the object are skipped.
struct OrderStatus {
  struct Resting {
    OrderIdResponse resting;
  };
  struct Filled {
    OrderIdResponse filled;
  };
  struct Error {
    std::string error;
  };
  std::variant<Resting, Filled, Error> value;
};

struct OrderResponseStatuses {
  std::vector<OrderStatus> statuses;  // one per order of the action, in order
};

struct OrderResponseData {
  std::string type;
  std::optional<OrderResponseStatuses> data;
};

struct PlaceOrderResponse {
  std::string status;
  std::optional<OrderResponseData> response;
};

struct CancelResponseStatuses {
  std::vector<std::string> statuses;
};

struct CancelResponseData {
  std::string type;
  std::optional<CancelResponseStatuses> data;
};

struct CancelOrderResponse {
  std::string status;
  std::optional<CancelResponseData> response;
};

Decoded<PlaceOrderResponse> decode_place_order_response(std::string_view body);
Decoded<CancelOrderResponse> decode_cancel_order_response(std::string_view body);

}  // namespace vaskor::hyperliquid
