/*
 * Ties the JSON keys of candles, price levels and L2 books to the struct members that receive
 * them, and decodes whole reply bodies by naming the target type to json::decode_reply. The
 * record_rule specialisations stand ahead of the decode functions because C++ wants a
 * specialisation declared before the first use that would instantiate the template.
 */
#include "adapters_hyperliquid/info/market_replies.hpp"

#include "adapters_hyperliquid/json/json_record_rules.hpp"

namespace vaskor::hyperliquid {
namespace json {

template <>
const RecordRule& record_rule<wire::HyperliquidCandle>() {
  using R = wire::HyperliquidCandle;
  // Static, because the rule is returned by reference and has to outlive the call; constexpr, so
  // the table needs no set-up at run time.
  static constexpr FieldRule kFields[] = {
      field<&R::t>("t"), field<&R::o>("o"), field<&R::h>("h"), field<&R::l>("l"),
      field<&R::c>("c"), field<&R::v>("v"), field<&R::n>("n"),
  };
  static constexpr RecordRule kRule = record("struct HyperliquidCandle", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::PriceLevel>() {
  using R = wire::PriceLevel;
  static constexpr FieldRule kFields[] = {
      field<&R::px>("px"),
      field<&R::sz>("sz"),
      field<&R::n>("n"),
  };
  static constexpr RecordRule kRule = record("struct PriceLevel", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::L2BookData>() {
  using R = wire::L2BookData;
  // The levels member is a list of lists of wire::PriceLevel, the record described just above.
  static constexpr FieldRule kFields[] = {
      field<&R::coin>("coin"),
      field<&R::time>("time"),
      field<&R::levels>("levels"),
  };
  static constexpr RecordRule kRule = record("struct L2BookData", kFields);
  return kRule;
}

}  // namespace json

Decoded<std::vector<wire::HyperliquidCandle>> wire::decode_candles(std::string_view body) {
  return json::decode_reply<std::vector<wire::HyperliquidCandle>>(body);
}

Decoded<wire::L2BookData> wire::decode_l2_book(std::string_view body) { return json::decode_reply<wire::L2BookData>(body); }

// Differs from decode_l2_book only in the optional target type.
Decoded<std::optional<wire::L2BookData>> wire::decode_optional_l2_book(std::string_view body) {
  return json::decode_reply<std::optional<wire::L2BookData>>(body);
}

}  // namespace vaskor::hyperliquid
