// One order as the trading client builds it, and its translation into the exchange's
// order wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vaskor::hyperliquid {

// Time in force of a limit order.
enum class Tif : std::uint8_t { Gtc = 0, Ioc = 1, Alo = 2 };

// "Gtc", "Ioc" or "Alo".
std::string_view tif_wire_text(Tif tif);

// The kind of an order request; its one form is a limit order with a time in force.
struct OrderKind {
  Tif tif = Tif::Gtc;

  static constexpr OrderKind limit(Tif tif) { return OrderKind{tif}; }
};

// "t" of the order wire: {"limit":{"tif":...}}.
struct OrderTypeWire {
  Tif tif = Tif::Gtc;
};

// One order as the exchange reads it. Price and size are already decimal texts.
struct OrderWire {
  std::uint32_t asset = 0;           // "a"
  bool is_buy = false;               // "b"
  std::string price;                 // "p", 5 decimals
  std::string size;                  // "s", 8 decimals
  bool reduce_only = false;          // "r"
  OrderTypeWire order_type;          // "t"
  std::optional<std::string> cloid;  // "c", left out when absent
};

struct PlaceOrderRequest {
  std::string coin;
  std::optional<std::string> cloid;
  OrderKind kind;
  double price = 0.0;
  double size = 0.0;
  bool is_buy = false;
  bool reduce_only = false;

  // Price with exactly 5 decimals, size with exactly 8, both rounded from the exact
  // binary value with ties to even; NaN and the infinities as "NaN", "inf", "-inf".
  OrderWire to_wire(std::uint32_t asset_index) const;
};

// The decimal texts of the order wire.
void append_wire_price(std::string& out, double price);
void append_wire_size(std::string& out, double size);

}  // namespace vaskor::hyperliquid
