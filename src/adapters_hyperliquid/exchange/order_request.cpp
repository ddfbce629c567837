/*
 * Translates an order request into its wire form, with numbers formatted by the two append
 * helpers. The coin is not carried over: the caller supplies the matching asset index.
 */
#include "adapters_hyperliquid/exchange/order_request.hpp"

#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid {

std::string_view tif_wire_text(Tif tif) {
  switch (tif) {
    case Tif::Gtc: return "Gtc";
    case Tif::Ioc: return "Ioc";
    case Tif::Alo: return "Alo";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "Gtc";
}

// Appends without clearing: 0.1 adds "0.10000".
void append_wire_price(std::string& out, double price) { text::append_fixed(out, price, 5); }

void append_wire_size(std::string& out, double size) { text::append_fixed(out, size, 8); }

OrderWire PlaceOrderRequest::to_wire(std::uint32_t asset_index) const {
  OrderWire wire;
  wire.asset = asset_index;
  wire.is_buy = is_buy;
  append_wire_price(wire.price, price);
  append_wire_size(wire.size, size);
  wire.reduce_only = reduce_only;
  wire.order_type.tif = kind.tif;
  wire.cloid = cloid;
  return wire;
}

}  // namespace vaskor::hyperliquid
