// The three signed exchange actions and their compact JSON, which is both the input of
// the action hash and the "action" member of the posted body.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/exchange/order_request.hpp"

namespace vaskor::hyperliquid {

class JsonWriter;

// One cancel by exchange order id: {"coin":...,"oid":...}.
struct CancelWire {
  std::string coin;
  std::uint64_t oid = 0;
};

// One cancel by client order id: {"asset":...,"cloid":...}.
struct CancelByCloidWire {
  std::uint32_t asset = 0;
  std::string cloid;
};

struct ExchangeAction {
  // {"type":"order","orders":[...],"grouping":...}
  struct Order {
    std::vector<OrderWire> orders;
    std::string grouping;
  };
  // {"type":"cancel","cancels":[...]}
  struct Cancel {
    std::vector<CancelWire> cancels;
  };
  // {"type":"cancelByCloid","cancels":[...]}
  struct CancelByCloid {
    std::vector<CancelByCloidWire> cancels;
  };

  std::variant<Order, Cancel, CancelByCloid> form;

  // An order action holding one order, grouped as "na".
  static ExchangeAction single_order(OrderWire order);
  static ExchangeAction single_cancel(CancelWire cancel);
  static ExchangeAction single_cancel_by_cloid(CancelByCloidWire cancel);

  void write_json(JsonWriter& writer) const;
  void append_json(std::string& out) const;
  std::string to_json_bytes() const;
};

void write_order_wire(JsonWriter& writer, const OrderWire& order);

}  // namespace vaskor::hyperliquid
