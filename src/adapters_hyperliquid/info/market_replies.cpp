#include "adapters_hyperliquid/info/market_replies.hpp"

#include "adapters_hyperliquid/json/json_record_rules.hpp"

namespace vaskor::hyperliquid {
namespace json {

template <>
const RecordRule& record_rule<HyperliquidCandle>() {
  using R = HyperliquidCandle;
  static constexpr FieldRule kFields[] = {
      field<&R::t>("t"), field<&R::o>("o"), field<&R::h>("h"), field<&R::l>("l"),
      field<&R::c>("c"), field<&R::v>("v"), field<&R::n>("n"),
  };
  static constexpr RecordRule kRule = record("struct HyperliquidCandle", "struct HyperliquidCandle with 7 elements", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<PriceLevel>() {
  using R = PriceLevel;
  static constexpr FieldRule kFields[] = {
      field<&R::px>("px"),
      field<&R::sz>("sz"),
      field<&R::n>("n"),
  };
  static constexpr RecordRule kRule = record("struct PriceLevel", "struct PriceLevel with 3 elements", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<L2BookData>() {
  using R = L2BookData;
  static constexpr FieldRule kFields[] = {
      field<&R::coin>("coin"),
      field<&R::time>("time"),
      field<&R::levels>("levels"),
  };
  static constexpr RecordRule kRule = record("struct L2BookData", "struct L2BookData with 3 elements", kFields);
  return kRule;
}

}  // namespace json

Decoded<std::vector<HyperliquidCandle>> decode_candles(std::string_view body) {
  return json::decode_reply<std::vector<HyperliquidCandle>>(body);
}

Decoded<L2BookData> decode_l2_book(std::string_view body) { return json::decode_reply<L2BookData>(body); }

Decoded<std::optional<L2BookData>> decode_optional_l2_book(std::string_view body) {
  return json::decode_reply<std::optional<L2BookData>>(body);
}

}  // namespace vaskor::hyperliquid
