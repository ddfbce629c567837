/*
 * Turns the body of an order or cancel reply into typed records. Plain records are described by
 * record_rule specialisations, tables that tie members to JSON keys and nest from "response"
 * through "data" to "statuses". OrderStatus has no table, since its form depends on which key it
 * holds, so read_value tries the forms one by one. Order and cancel replies share the outer shape
 * but have separate types.
 */
#include "adapters_hyperliquid/exchange/exchange_replies.hpp"

#include "adapters_hyperliquid/json/json_record.hpp"

namespace vaskor::hyperliquid {
namespace json {

// Objects only: a reply whose "response" is a string or an array fails as a whole.
template <>
const RecordRule& record_rule<OrderIdResponse>() {
  // The rule is returned by reference, so it must be static to outlive the call; the other record
  // rules follow the same pattern.
  static constexpr FieldRule kFields[] = {field<&OrderIdResponse::oid>("oid")};
  static constexpr RecordRule kRule =
      record("struct OrderIdResponse", kFields, false);
  return kRule;
}

namespace {

// Tries one form of an OrderStatus: an object holding `key` exactly once, with a value
// that reads as the form's payload.
template <class Payload>
bool try_form(const Value& value, std::string_view key, Payload& payload) {
  bool found = false;
  Members members(value);
  std::string_view member_key;
  Value member;
  while (members.next(member_key, member)) {
    if (member_key != key) continue;
    // A repeat fails even if both values read, so {"error":"a","error":"b"} matches no form; other
    // keys are passed over.
    if (found || !read_value(member, payload)) return false;
    found = true;
  }
  return found;
}

}  // namespace

Status read_value(const Value& value, OrderStatus& out) {
  if (value.kind() == Kind::Object) {
    // The first form that matches wins: {"resting":{"oid":7},"filled":{"oid":8}} is read as
    // resting with id 7. Each attempt has its own payload, so a failed one leaves nothing behind
    // in out.
    if (OrderIdResponse id; try_form(value, "resting", id)) {
      out.value = OrderStatus::Resting{id};
      return {};
    }
    if (OrderIdResponse id; try_form(value, "filled", id)) {
      out.value = OrderStatus::Filled{id};
      return {};
    }
    if (std::string text; try_form(value, "error", text)) {
      out.value = OrderStatus::Error{std::move(text)};
      return {};
    }
  }
  return std::unexpected(custom_error("data did not match any variant of untagged enum OrderStatus"));
}

template <>
const RecordRule& record_rule<OrderResponseStatuses>() {
  static constexpr FieldRule kFields[] = {field<&OrderResponseStatuses::statuses>("statuses")};
  static constexpr RecordRule kRule =
      record("struct OrderResponseStatuses", kFields, false);
  return kRule;
}

template <>
const RecordRule& record_rule<OrderResponseData>() {
  using R = OrderResponseData;
  // A missing "data" is accepted, which is why resting_order_id tests it before reading the
  // statuses.
  static constexpr FieldRule kFields[] = {
      field<&R::type>("type"),
      field<&R::data>("data", Missing::Default),
  };
  static constexpr RecordRule kRule =
      record("struct OrderResponseData", kFields, false);
  return kRule;
}

template <>
const RecordRule& record_rule<PlaceOrderResponse>() {
  using R = PlaceOrderResponse;
  // With "response" allowed to be missing, {"status":"ok"} decodes on its own; it names no resting
  // order, so place_order does not track one.
  static constexpr FieldRule kFields[] = {
      field<&R::status>("status"),
      field<&R::response>("response", Missing::Default),
  };
  static constexpr RecordRule kRule =
      record("struct PlaceOrderResponse", kFields, false);
  return kRule;
}

template <>
const RecordRule& record_rule<CancelResponseStatuses>() {
  static constexpr FieldRule kFields[] = {field<&CancelResponseStatuses::statuses>("statuses")};
  static constexpr RecordRule kRule =
      record("struct CancelResponseStatuses", kFields, false);
  return kRule;
}

template <>
const RecordRule& record_rule<CancelResponseData>() {
  using R = CancelResponseData;
  static constexpr FieldRule kFields[] = {
      field<&R::type>("type"),
      field<&R::data>("data", Missing::Default),
  };
  static constexpr RecordRule kRule =
      record("struct CancelResponseData", kFields, false);
  return kRule;
}

template <>
const RecordRule& record_rule<CancelOrderResponse>() {
  using R = CancelOrderResponse;
  // The same allowance lets a bare {"status":"ok"} count as a confirmed cancel, since
  // confirms_cancel looks at the status alone.
  static constexpr FieldRule kFields[] = {
      field<&R::status>("status"),
      field<&R::response>("response", Missing::Default),
  };
  static constexpr RecordRule kRule =
      record("struct CancelOrderResponse", kFields, false);
  return kRule;
}

}  // namespace json

Decoded<PlaceOrderResponse> decode_place_order_response(std::string_view body) {
  return json::decode_reply<PlaceOrderResponse>(body);
}

Decoded<CancelOrderResponse> decode_cancel_order_response(std::string_view body) {
  return json::decode_reply<CancelOrderResponse>(body);
}

}  // namespace vaskor::hyperliquid
