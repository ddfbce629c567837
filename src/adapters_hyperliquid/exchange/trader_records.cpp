/*
 * Flattens exchange replies and account records into plain records and renders them as one-line
 * texts. The converters take their argument by value, so strings can be moved out while numbers
 * are copied. The texts round numbers and leave some fields out, so they are for display and
 * cannot rebuild a record.
 */
#include "adapters_hyperliquid/exchange/trader_records.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes at most two hex digits, so the code must not exceed 0xff.
void append_code_escape(std::string& out, unsigned code) {
  out += "\\u{";
  if (code >= 0x10) out += kHex[(code >> 4) & 0x0f];
  out += kHex[code & 0x0f];
  out += '}';
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As a plain char, bytes from 0x80 could be negative and would pass the test for controls
    // below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          append_code_escape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // C1 control characters (U+0080..U+009F) are not printable either.
          append_code_escape(out, static_cast<unsigned char>(text[++i]));
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
  return out;
}

OrderResult OrderResult::from_response(PlaceOrderResponse reply, std::optional<std::string> cloid) {
  OrderResult result;
  result.status = std::move(reply.status);
  result.cloid = std::move(cloid);
  // A reply without data yields just the status and the client order id.
  if (!reply.response || !reply.response->data) return result;
  // All statuses fold into one result: a later id replaces an earlier one, filled stays true once
  // set, and an error does not clear an id. Resting 5 followed by filled 7 gives id 7, filled.
  for (OrderStatus& status : reply.response->data->statuses) {
    std::visit(
        [&](auto& form) {
          using Form = std::remove_cvref_t<decltype(form)>;
          if constexpr (std::is_same_v<Form, OrderStatus::Resting>) {
            result.order_id = form.resting.oid;
          } else if constexpr (std::is_same_v<Form, OrderStatus::Filled>) {
            result.order_id = form.filled.oid;
            result.filled = true;
          } else {
            // This branch takes whatever is neither resting nor filled, so a new alternative of
            // the variant needs its own branch above.
            result.error = std::move(form.error);
          }
        },
        status.value);
  }
  return result;
}

std::string OrderResult::text_form() const {
  std::string out = "OrderResult(status='";
  out += status;
  out += "', cloid=";
  // The client order id is quoted and escaped, while the status is inserted as it stands.
  out += cloid ? "Some(" + debug_quoted(*cloid) + ")" : std::string("None");
  out += ", order_id=";
  if (order_id) {
    out += "Some(";
    text::append_uint(out, *order_id);
    out += ')';
  } else {
    out += "None";
  }
  out += ", filled=";
  out += filled ? "true" : "false";
  out += ')';
  return out;
}

OpenOrder OpenOrder::from_exchange(ExchangeOpenOrder order) {
  OpenOrder open;
  open.coin = std::move(order.coin);
  open.order_id = order.order_id;
  open.cloid = std::move(order.cloid);
  // Side and state become strings owned by the record, so it does not depend on the exchange types
  // afterwards.
  open.side = std::string(side_text(order.side));
  open.size = order.size;
  open.filled_size = order.filled_size;
  open.price = order.price;
  open.status = std::string(state_text_lower(order.state));
  open.timestamp_ms = order.timestamp_ms;
  return open;
}

std::string OpenOrder::text_form() const {
  std::string out = "OpenOrder(coin='";
  out += coin;
  out += "', oid=";
  text::append_uint(out, order_id);
  out += ", side='";
  out += side;
  out += "', sz=";
  // Six decimals whatever the magnitude: 0.5 shows as 0.500000.
  text::append_fixed(out, size, 6);
  out += ", price=";
  if (price) {
    out += "Some(";
    text::append_debug(out, *price);
    out += ')';
  } else {
    out += "None";
  }
  out += ')';
  return out;
}

FillRecord FillRecord::from_exchange(ExchangeFill fill) {
  FillRecord record;
  record.coin = std::move(fill.coin);
  record.order_id = fill.order_id;
  record.side = std::string(side_text(fill.side));
  record.price = fill.price;
  record.size = fill.size;
  record.fee = fill.fee;
  record.timestamp_ms = fill.timestamp_ms;
  return record;
}

// Order id and timestamp are not shown. A fee of 0.00004 prints as 0.0000, so read the field
// itself when the amount matters.
std::string FillRecord::text_form() const {
  std::string out = "FillRecord(coin='";
  out += coin;
  out += "', side='";
  out += side;
  out += "', sz=";
  text::append_fixed(out, size, 6);
  out += ", px=";
  text::append_fixed(out, price, 4);
  out += ", fee=";
  text::append_fixed(out, fee, 4);
  out += ')';
  return out;
}

}  // namespace vaskor::hyperliquid
