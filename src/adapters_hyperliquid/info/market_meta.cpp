/*
 * Decodes the metadata replies with one static table per record type, pairing wire keys with
 * members and marking how some absent keys are treated. The decode functions at the end name only
 * the outermost type; lists inside it, such as the universe, hold records that have tables of
 * their own. The collateral token alone has a hand-written reader, because it may arrive as
 * several kinds of JSON value.
 */
#include "adapters_hyperliquid/info/market_meta.hpp"

#include "adapters_hyperliquid/json/json_record.hpp"
#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid {
namespace {

using json::Kind;
using json::Missing;
using json::Status;
using json::Value;

// Accepted kinds return from inside the switch. Only arrays and objects break out of it and reach
// the rejection at the end.
Status read_collateral_token(const Value& value, std::optional<std::string>& out) {
  switch (value.kind()) {
    case Kind::Null:
      out.reset();
      return {};
    case Kind::Bool:
      out = value.boolean() ? "true" : "false";
      return {};
    case Kind::Unsigned:
      // The optional must hold a string before the append can write into it.
      out.emplace();
      text::append_uint(*out, value.unsigned_integer());
      return {};
    case Kind::Negative:
      out.emplace();
      text::append_int(*out, value.negative_integer());
      return {};
    case Kind::Float:
      // The range check comes before the conversion, so an out-of-range number ends as an error
      // and not as text.
      if (auto error = json::number_out_of_range(value)) return std::unexpected(std::move(*error));
      // The number's JSON kind shows in the text: 1e3 comes here and gives "1000.0", while 1000
      // takes the unsigned case and gives "1000".
      out = text::debug(value.floating());
      return {};
    case Kind::String:
      out.emplace(value.text());
      return {};
    case Kind::Array:
    case Kind::Object:
      // A range error, if there is one, takes precedence over the unsupported-value error below.
      if (auto error = json::number_out_of_range(value)) return std::unexpected(std::move(*error));
      break;
  }
  return std::unexpected(json::custom_error("unsupported collateralToken value: " + value.compact()));
}

}  // namespace

namespace json {

// Specialisations must be declared before code that would instantiate the general template, so
// these tables stay above the decode functions.
template <>
const RecordRule& record_rule<wire::HyperliquidAssetInfo>() {
  using R = wire::HyperliquidAssetInfo;
  // `maxLeverage` is the one key here marked `Missing::Default`; the other marked keys in these
  // tables use `Missing::DefaultInArrays`, so copy a marker with care.
  static constexpr FieldRule kFields[] = {
      field<&R::name>("name"),
      field<&R::sz_decimals>("szDecimals"),
      field<&R::max_leverage>("maxLeverage", Missing::Default),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidAssetInfo", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidMeta>() {
  using R = wire::HyperliquidMeta;
  // `field_with` names the reader for its member, which is how `read_collateral_token` gets
  // called.
  static constexpr FieldRule kFields[] = {
      field_with<&R::collateral_token, read_collateral_token>("collateralToken", Missing::DefaultInArrays),
      field<&R::universe>("universe"),
  };
  static constexpr RecordRule kRule = record("struct HyperliquidMeta", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidSpotTokenInfo>() {
  using R = wire::HyperliquidSpotTokenInfo;
  // The marked keys are exactly those held in `std::optional` members, which keeps an absent value
  // distinct from a real 0 or false.
  static constexpr FieldRule kFields[] = {
      field<&R::name>("name"),
      field<&R::sz_decimals>("szDecimals"),
      field<&R::wei_decimals>("weiDecimals", Missing::DefaultInArrays),
      field<&R::index>("index"),
      field<&R::token_id>("tokenId", Missing::DefaultInArrays),
      field<&R::is_canonical>("isCanonical", Missing::DefaultInArrays),
      field<&R::full_name>("fullName", Missing::DefaultInArrays),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidSpotTokenInfo", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidSpotMarketInfo>() {
  using R = wire::HyperliquidSpotMarketInfo;
  // `tokens` is a list of plain numbers here but a list of records in `HyperliquidSpotMeta`; the
  // member's type makes the difference.
  static constexpr FieldRule kFields[] = {
      field<&R::name>("name"),
      field<&R::index>("index"),
      field<&R::tokens>("tokens"),
      field<&R::is_canonical>("isCanonical", Missing::DefaultInArrays),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidSpotMarketInfo", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidSpotMeta>() {
  using R = wire::HyperliquidSpotMeta;
  // `universe` is also a key of the perpetual metadata, but its elements here are spot markets.
  static constexpr FieldRule kFields[] = {
      field<&R::tokens>("tokens"),
      field<&R::universe>("universe"),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidSpotMeta", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidOutcomeSideSpec>() {
  using R = wire::HyperliquidOutcomeSideSpec;
  static constexpr FieldRule kFields[] = {
      field<&R::name>("name"),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidOutcomeSideSpec", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidOutcome>() {
  using R = wire::HyperliquidOutcome;
  // `side_specs` is a plain vector, so after decoding an absent key and an empty list look the
  // same.
  static constexpr FieldRule kFields[] = {
      field<&R::outcome>("outcome"),
      field<&R::name>("name"),
      field<&R::description>("description"),
      field<&R::side_specs>("sideSpecs", Missing::DefaultInArrays),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidOutcome", kFields);
  return kRule;
}

template <>
const RecordRule& record_rule<wire::HyperliquidOutcomeMeta>() {
  using R = wire::HyperliquidOutcomeMeta;
  static constexpr FieldRule kFields[] = {
      field<&R::outcomes>("outcomes"),
  };
  static constexpr RecordRule kRule =
      record("struct HyperliquidOutcomeMeta", kFields);
  return kRule;
}

}  // namespace json

Decoded<wire::HyperliquidMeta> wire::decode_meta(std::string_view body) { return json::decode_reply<wire::HyperliquidMeta>(body); }

// Each element is read with the table that serves `decode_meta`, so a change to that table affects
// both replies.
Decoded<std::vector<wire::HyperliquidMeta>> wire::decode_all_perp_metas(std::string_view body) {
  return json::decode_reply<std::vector<wire::HyperliquidMeta>>(body);
}

Decoded<wire::HyperliquidSpotMeta> wire::decode_spot_meta(std::string_view body) {
  return json::decode_reply<wire::HyperliquidSpotMeta>(body);
}

Decoded<wire::HyperliquidOutcomeMeta> wire::decode_outcome_meta(std::string_view body) {
  return json::decode_reply<wire::HyperliquidOutcomeMeta>(body);
}

}  // namespace vaskor::hyperliquid
