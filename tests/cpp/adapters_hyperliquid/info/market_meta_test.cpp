/*
 * Decodes literal market descriptions (perpetual, spot and outcome) and checks the structs or the
 * exact failure text. A struct can be read from an object, where unknown keys are skipped, or from
 * an array whose positions follow a fixed field order. Optional fields that are absent or null end
 * up as nullopt, and one bad entry fails the whole reply, however deep it sits. The tables compare
 * through reason(), which removes the position, so that they depend on the cause and not on where
 * it stands in the text.
 */
#include "adapters_hyperliquid/info/market_meta.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vaskor::hyperliquid {
namespace {

// The message without its " at line {} column {}" suffix.
template <class T>
std::string reason(const Decoded<T>& decoded) {
  // A fixed marker for success lets one table mix bodies that read with bodies that fail.
  if (decoded) return "<read>";
  const std::string& message = decoded.error().message;
  // Cutting at the last match keeps quoted reply text intact, and a message without the suffix is
  // kept whole.
  return message.substr(0, message.rfind(" at line "));
}

TEST(MetaReply, ReadsAssetsInReplyOrder) {
  // The three assets have maxLeverage set, null and left out; the last two must give the same
  // result, nullopt.
  auto meta = wire::decode_meta(R"({"universe":[{"name":"BTC","szDecimals":5,"maxLeverage":50},)"
                          R"({"name":"ETH","szDecimals":4,"maxLeverage":null},{"name":"SOL","szDecimals":2}],)"
                          R"("collateralToken":"USDC"})");
  ASSERT_TRUE(meta) << meta.error().message;
  ASSERT_EQ(meta->universe.size(), 3u);
  EXPECT_EQ(meta->universe[0].name, "BTC");
  EXPECT_EQ(meta->universe[0].sz_decimals, 5u);
  EXPECT_EQ(meta->universe[0].max_leverage, 50u);
  EXPECT_EQ(meta->universe[1].name, "ETH");
  EXPECT_EQ(meta->universe[1].max_leverage, std::nullopt);
  EXPECT_EQ(meta->universe[2].name, "SOL");
  EXPECT_EQ(meta->universe[2].max_leverage, std::nullopt);
  EXPECT_EQ(meta->collateral_token, "USDC");
}

TEST(MetaReply, CollateralTokenTakesAnyScalarAsText) {
  // Numbers are written anew from their value, not copied: 1e3 becomes 1000.0, while 1e20 keeps
  // its exponent. Integers stay exact from -2^63 to 2^64 - 1; one more, 18446744073709551616, goes
  // through double and reads 1.8446744073709552e19. A quoted empty string is a set but empty
  // token, unlike null or a missing key.
  const struct {
    std::string json;  // empty: key left out
    std::optional<std::string> token;
  } cases[] = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {"0", "0"},
      {"7", "7"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"1.5", "1.5"},
      {"5.0", "5.0"},
      {"1e3", "1000.0"},
      {"1e20", "1e20"},
      {"true", "true"},
      {"false", "false"},
      {"\"x\"", "x"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    const std::string body =
        c.json.empty() ? R"({"universe":[]})" : R"({"universe":[],"collateralToken":)" + c.json + "}";
    auto meta = wire::decode_meta(body);
    ASSERT_TRUE(meta) << body << ": " << meta.error().message;
    EXPECT_EQ(meta->collateral_token, c.token) << body;
  }
  // Lists and objects are refused, and the message shows them rewritten compactly: [1, 2] appears
  // as [1,2].
  EXPECT_EQ(reason(wire::decode_meta(R"({"universe":[],"collateralToken":[1, 2]})")),
            "unsupported collateralToken value: [1,2]");
  EXPECT_EQ(reason(wire::decode_meta(R"({"collateralToken":{"a":"b"},"universe":[]})")),
            "unsupported collateralToken value: {\"a\":\"b\"}");
  // A number beyond the double range has no text: it fails where it stands, alone or inside.
  for (const char* token : {"1e309", "-1e999", R"({"a":[1,123456789e999]})"}) {
    // The largest double is about 1.8e308, so 1e309 is already too large. In the nested case the
    // range failure wins over the "unsupported" one, because the number is met before the object
    // is complete.
    auto meta = wire::decode_meta(std::string(R"({"universe":[],"collateralToken":)") + token + "}");
    ASSERT_FALSE(meta) << token;
    EXPECT_EQ(meta.error().message.substr(0, meta.error().message.find(" at line")), "number out of range") << token;
  }
  // Columns count from 1: the list opens at column 34, and the oversized number's first digit is
  // at 38.
  EXPECT_EQ(wire::decode_meta(R"({"universe":[],"collateralToken":[1, 123456789e999]})").error().message,
            "number out of range at line 1 column 38");
}

TEST(MetaReply, UniverseIsRequiredAndNeverNull) {
  // A missing key, a null and a wrong type each have their own message, so a caller can tell them
  // apart.
  EXPECT_EQ(reason(wire::decode_meta(R"({"collateralToken":"x"})")), "missing field `universe`");
  EXPECT_EQ(reason(wire::decode_meta(R"({"universe":null})")), "invalid type: null, expected a sequence");
  EXPECT_EQ(reason(wire::decode_meta(R"({"universe":{}})")), "invalid type: map, expected a sequence");
  EXPECT_EQ(reason(wire::decode_meta(R"("meta")")), "invalid type: string \"meta\", expected struct HyperliquidMeta");
  EXPECT_EQ(reason(wire::decode_meta("null")), "invalid type: null, expected struct HyperliquidMeta");
  auto empty = wire::decode_meta(R"({"universe":[]})");
  ASSERT_TRUE(empty);
  // Required means present, not filled: an empty list is accepted.
  EXPECT_TRUE(empty->universe.empty());
}

TEST(MetaReply, AssetFieldsFollowTheirRules) {
  // Integers outside 0 to 4294967295 fail as an invalid value, but 50.0 and "50" fail as an
  // invalid type, even though they look convertible. Key case counts, so NAME and szdecimals are
  // skipped as unknown keys. The array form needs all three positions: a null may stand in for
  // maxLeverage, but leaving it off is an error, unlike in an object.
  const struct {
    std::string asset;
    std::string failure;  // "<read>" when it reads
  } cases[] = {
      {R"({"name":"BTC","szDecimals":5,"maxLeverage":0})", "<read>"},
      {R"({"name":"BTC","szDecimals":5,"maxLeverage":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"BTC","szDecimals":5,"maxLeverage":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"BTC","szDecimals":5,"maxLeverage":50.0})", "invalid type: floating point `50.0`, expected u32"},
      {R"({"name":"BTC","szDecimals":5,"maxLeverage":"50"})", "invalid type: string \"50\", expected u32"},
      {R"({"szDecimals":5})", "missing field `name`"},
      {R"({"name":"BTC"})", "missing field `szDecimals`"},
      {R"({"name":null,"szDecimals":5})", "invalid type: null, expected a string"},
      {R"({"NAME":"BTC","name":"BTC","szdecimals":1,"szDecimals":5})", "<read>"},
      {R"(["BTC",5,null])", "<read>"},
      {R"(["BTC",5,7])", "<read>"},
      {R"(["BTC",5])", "invalid length 2, expected struct HyperliquidAssetInfo with 3 elements"},
      {R"(["BTC",5,null,1])", "trailing characters"},
      {R"([])", "invalid length 0, expected struct HyperliquidAssetInfo with 3 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct HyperliquidAssetInfo"},
  };
  for (const auto& c : cases) {
    // The asset is wrapped in a full reply, so the message must come up unchanged from the nested
    // struct.
    EXPECT_EQ(reason(wire::decode_meta(R"({"universe":[)" + c.asset + "]}")), c.failure) << c.asset;
  }
  // The table shows that this form reads; here the values are checked to land in the right fields.
  auto array_form = wire::decode_meta(R"({"universe":[["BTC",5,7]]})");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->universe[0].name, "BTC");
  EXPECT_EQ(array_form->universe[0].sz_decimals, 5u);
  EXPECT_EQ(array_form->universe[0].max_leverage, 7u);
}

TEST(MetaReply, ArrayFormLeavesOffTheCollateralToken) {
  // In array form the collateral token comes first and the universe second, so a reply without a
  // token needs null as a placeholder.
  auto no_token = wire::decode_meta(R"([null,[]])");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->collateral_token, std::nullopt);
  auto with_token = wire::decode_meta(R"(["x",[{"name":"A","szDecimals":1}]])");
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->collateral_token, "x");
  EXPECT_EQ(with_token->universe.size(), 1u);
  // The length reported is the position of the first required value that is missing. An empty
  // array therefore says 1, not 0: the absent token is taken as unset and the universe at position
  // 1 is what fails.
  EXPECT_EQ(reason(wire::decode_meta("[]")), "invalid length 1, expected struct HyperliquidMeta with 2 elements");
  EXPECT_EQ(reason(wire::decode_meta(R"(["x"])")), "invalid length 1, expected struct HyperliquidMeta with 2 elements");
  EXPECT_EQ(reason(wire::decode_meta(R"(["x",[],1])")), "trailing characters");
}

TEST(AllPerpMetasReply, ReadsEveryDexInOrder) {
  // Object and array forms may be mixed within one list.
  auto metas = wire::decode_all_perp_metas(R"([{"universe":[{"name":"A","szDecimals":1}]},["xyz",[]],{"universe":[]}])");
  ASSERT_TRUE(metas) << metas.error().message;
  ASSERT_EQ(metas->size(), 3u);
  EXPECT_EQ((*metas)[0].universe.at(0).name, "A");
  EXPECT_EQ((*metas)[1].collateral_token, "xyz");
  EXPECT_TRUE((*metas)[2].universe.empty());

  // White space around and inside the list is accepted.
  auto empty = wire::decode_all_perp_metas(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(reason(wire::decode_all_perp_metas(R"({"universe":[]})")), "invalid type: map, expected a sequence");
  // The first entry is valid, yet the second one's missing universe fails the whole list.
  EXPECT_EQ(reason(wire::decode_all_perp_metas(R"([{"universe":[]},{}])")), "missing field `universe`");
}

TEST(SpotMetaReply, ReadsTokensAndMarkets) {
  // The evmContract key has no field in the struct, so its whole nested object is skipped. The
  // second token leaves out its optional keys to show that they end as nullopt.
  auto spot = wire::decode_spot_meta(
      R"({"tokens":[{"name":"USDC","szDecimals":8,"weiDecimals":8,"index":0,"tokenId":"0x6d","isCanonical":true,)"
      R"("fullName":null,"evmContract":{"address":"0x1"}},{"name":"PURR","szDecimals":0,"index":1}],)"
      R"("universe":[{"name":"PURR/USDC","tokens":[1,0],"index":0,"isCanonical":false},{"name":"@1","tokens":[],"index":1}]})");
  ASSERT_TRUE(spot) << spot.error().message;
  ASSERT_EQ(spot->tokens.size(), 2u);
  const auto& usdc = spot->tokens[0];
  EXPECT_EQ(usdc.name, "USDC");
  EXPECT_EQ(usdc.sz_decimals, 8u);
  EXPECT_EQ(usdc.wei_decimals, 8u);
  EXPECT_EQ(usdc.index, 0u);
  EXPECT_EQ(usdc.token_id, "0x6d");
  EXPECT_EQ(usdc.is_canonical, true);
  EXPECT_EQ(usdc.full_name, std::nullopt);
  const auto& purr = spot->tokens[1];
  EXPECT_EQ(purr.index, 1u);
  EXPECT_EQ(purr.wei_decimals, std::nullopt);
  EXPECT_EQ(purr.token_id, std::nullopt);
  EXPECT_EQ(purr.is_canonical, std::nullopt);
  ASSERT_EQ(spot->universe.size(), 2u);
  EXPECT_EQ(spot->universe[0].name, "PURR/USDC");
  // The pair keeps its order: 1 is the index of PURR and 0 that of USDC, as in the market's name.
  EXPECT_EQ(spot->universe[0].tokens, (std::vector<std::uint32_t>{1, 0}));
  // This is a set false; an unset value would compare unequal.
  EXPECT_EQ(spot->universe[0].is_canonical, false);
  EXPECT_EQ(spot->universe[1].index, 1u);
  EXPECT_TRUE(spot->universe[1].tokens.empty());
}

TEST(SpotMetaReply, RequiredFieldsAndArrayForms) {
  // A token array runs name, szDecimals, weiDecimals, index, tokenId, isCanonical, fullName, and a
  // market array runs name, index, tokens, isCanonical. Since index is required and follows
  // weiDecimals, a token without the latter needs a null there. ["A",1] reports length 3:
  // weiDecimals is passed over as unset and index, at position 3, is missing.
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {R"({"tokens":[],"universe":[]})", "<read>"},
      {R"({"tokens":[]})", "missing field `universe`"},
      {R"({"universe":[]})", "missing field `tokens`"},
      {R"({"tokens":[{"name":"A","szDecimals":1}],"universe":[]})", "missing field `index`"},
      {R"({"tokens":[{"name":"A","szDecimals":1,"index":2,"isCanonical":"yes"}],"universe":[]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"tokens":[],"universe":[{"name":"A","index":0,"tokens":[1,-1]}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"tokens":[],"universe":[{"name":"A","index":0}]})", "missing field `tokens`"},
      {R"({"tokens":[],"universe":[{"name":"A","index":0,"tokens":null}]})", "invalid type: null, expected a sequence"},
      // Array forms: trailing optional fields may be left off, "weiDecimals" only with all after it.
      {R"({"tokens":[["A",1,null,2]],"universe":[["M",0,[2]]]})", "<read>"},
      {R"({"tokens":[["A",1,6,2,"0x1",true,"Alpha"]],"universe":[["M",0,[2],true]]})", "<read>"},
      {R"({"tokens":[["A",1]],"universe":[]})", "invalid length 3, expected struct HyperliquidSpotTokenInfo with 7 elements"},
      {R"({"tokens":[["A",1,6,2,"0x1",true,"Alpha",0]],"universe":[]})", "trailing characters"},
      {R"({"tokens":[],"universe":[["M",0]]})", "invalid length 2, expected struct HyperliquidSpotMarketInfo with 4 elements"},
      {R"([[],[]])", "<read>"},
      {R"([[]])", "invalid length 1, expected struct HyperliquidSpotMeta with 2 elements"},
      {R"([[],[],[]])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(wire::decode_spot_meta(c.body)), c.failure) << c.body;

  // Every position is filled here, so a swapped pair of fields would show up in the values below.
  auto full = wire::decode_spot_meta(R"({"tokens":[["A",1,6,2,"0x1",true,"Alpha"]],"universe":[["M",0,[2],true]]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->tokens[0].wei_decimals, 6u);
  EXPECT_EQ(full->tokens[0].index, 2u);
  EXPECT_EQ(full->tokens[0].full_name, "Alpha");
  EXPECT_EQ(full->universe[0].is_canonical, true);
}

TEST(OutcomeMetaReply, SideSpecsDefaultToEmptyButNeverNull) {
  // sideSpecs is given in the first outcome, left out of the second, and dropped from the end of
  // the third, which is in array form. Both omissions give an empty list.
  auto meta = wire::decode_outcome_meta(
      R"({"outcomes":[{"outcome":123,"name":"BTC>100k","description":"d","sideSpecs":[{"name":"Yes"},{"name":"No"}]},)"
      R"({"outcome":7,"name":"a","description":"b"},[8,"c","d"]]})");
  ASSERT_TRUE(meta) << meta.error().message;
  ASSERT_EQ(meta->outcomes.size(), 3u);
  EXPECT_EQ(meta->outcomes[0].outcome, 123u);
  EXPECT_EQ(meta->outcomes[0].name, "BTC>100k");
  EXPECT_EQ(meta->outcomes[0].description, "d");
  ASSERT_EQ(meta->outcomes[0].side_specs.size(), 2u);
  EXPECT_EQ(meta->outcomes[0].side_specs[1].name, "No");
  EXPECT_TRUE(meta->outcomes[1].side_specs.empty());
  EXPECT_EQ(meta->outcomes[2].outcome, 8u);
  EXPECT_TRUE(meta->outcomes[2].side_specs.empty());

  // An explicit null for sideSpecs is an error, so its default covers absence alone. In array form
  // the reply has one position, the list of outcomes: [[]] is a reply with no outcomes, [] lacks
  // the list itself, and [[],1] has a value too many. A side spec works the same way, with ["Yes"]
  // holding its one name.
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {R"({"outcomes":[]})", "<read>"},
      {R"({})", "missing field `outcomes`"},
      {R"({"outcomes":[{"outcome":1,"name":"a","description":"b","sideSpecs":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"outcomes":[{"outcome":1,"name":"a"}]})", "missing field `description`"},
      {R"({"outcomes":[{"outcome":1,"name":"a","description":"b","sideSpecs":[{}]}]})", "missing field `name`"},
      {R"({"outcomes":[[1,"a"]]})", "invalid length 2, expected struct HyperliquidOutcome with 4 elements"},
      {R"({"outcomes":[[1,"a","b",[["Yes"]]]]})", "<read>"},
      {R"({"outcomes":[[1,"a","b",[[]]]]})", "invalid length 0, expected struct HyperliquidOutcomeSideSpec with 1 element"},
      {R"([[]])", "<read>"},
      {R"([])", "invalid length 0, expected struct HyperliquidOutcomeMeta with 1 element"},
      {R"([[],1])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(wire::decode_outcome_meta(c.body)), c.failure) << c.body;
}

}  // namespace
}  // namespace vaskor::hyperliquid
