/*
 * Decodes the account replies by giving the shared JSON reader a table per record type that ties
 * wire keys to struct members, then naming the wanted result type in one call. The order and fill
 * decoders expect lists of these records; the mid-price decoder needs no table here, its result
 * being a map of strings.
 */
#include "adapters_hyperliquid/info/account_records.hpp"

#include "adapters_hyperliquid/json/json_record_rules.hpp"

namespace vaskor::hyperliquid {
namespace json {

template <>
const RecordRule& record_rule<OpenOrderResponse>() {
  using R = OpenOrderResponse;
  // The quoted text is the exchange's key, so `limitPx` lands in `limit_px`. A member can be
  // renamed freely, a quoted key cannot.
  static constexpr FieldRule kFields[] = {
      field<&R::coin>("coin"), field<&R::limit_px>("limitPx"), field<&R::oid>("oid"),
      field<&R::side>("side"), field<&R::sz>("sz"),             field<&R::timestamp>("timestamp"),
  };
  static constexpr RecordRule kRule =
      record("struct OpenOrderResponse", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<FillData>() {
  using R = FillData;
  static constexpr FieldRule kFields[] = {
      field<&R::coin>("coin"), field<&R::px>("px"),   field<&R::sz>("sz"),   field<&R::side>("side"),
      field<&R::time>("time"), field<&R::oid>("oid"), field<&R::tid>("tid"), field<&R::fee>("fee"),
  };
  static constexpr RecordRule kRule = record("struct FillData", kFields);
  return kRule;
}

}  // namespace json

Decoded<std::vector<OpenOrderResponse>> decode_open_orders(std::string_view body) {
  return json::decode_reply<std::vector<OpenOrderResponse>>(body);
}

Decoded<std::vector<FillData>> decode_user_fills(std::string_view body) {
  return json::decode_reply<std::vector<FillData>>(body);
}

Decoded<MidPrices> decode_all_mids(std::string_view body) { return json::decode_reply<MidPrices>(body); }

}  // namespace vaskor::hyperliquid
