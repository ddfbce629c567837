/*
 * Pins the exact bytes that the request structs write as JSON. Keys come out in a fixed order
 * without spaces, "type" first where the struct has one, and an optional dex that is unset leaves
 * no key behind. The comparison is on text rather than parsed JSON, so a reordered key or an added
 * space fails the test.
 */
#include "adapters_hyperliquid/info/info_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vaskor::hyperliquid {
namespace {

TEST(InfoRequests, BodiesByteForByte) {
  const std::string address = "0x630dcd2966c4336691125448bbb25b4ff412a49c";
  struct Case {
    std::string json;
    std::string expected;
  };
  // Empty strings are written like other values, so an empty dex or coin keeps its key. In a
  // snapshot request the dex belongs to the inner "req" object.
  const std::vector<Case> cases = {
      {DexInfoRequest{"meta", std::nullopt}.to_json_bytes(), R"({"type":"meta"})"},
      {DexInfoRequest{"meta", "d"}.to_json_bytes(), R"({"type":"meta","dex":"d"})"},
      {DexInfoRequest{"meta", ""}.to_json_bytes(), R"({"type":"meta","dex":""})"},
      {InfoRequest{"allMids"}.to_json_bytes(), R"({"type":"allMids"})"},
      {InfoRequest{"allPerpMetas"}.to_json_bytes(), R"({"type":"allPerpMetas"})"},
      {CoinInfoRequest{"l2Book", "BTC"}.to_json_bytes(), R"({"type":"l2Book","coin":"BTC"})"},
      {CoinInfoRequest{"l2Book", ""}.to_json_bytes(), R"({"type":"l2Book","coin":""})"},
      {UserInfoRequest{"userFills", address}.to_json_bytes(), R"({"type":"userFills","user":")" + address + R"("})"},
      {UserInfoRequest{"openOrders", address}.to_json_bytes(), R"({"type":"openOrders","user":")" + address + R"("})"},
      {CandleSnapshotRequest{"candleSnapshot", {"BTC", "1h", 60000, 300000, std::nullopt}}.to_json_bytes(),
       R"({"type":"candleSnapshot","req":{"coin":"BTC","interval":"1h","startTime":60000,"endTime":300000}})"},
      {CandleSnapshotRequest{"candleSnapshot", {"BTC", "1h", 60000, 300000, "d"}}.to_json_bytes(),
       R"({"type":"candleSnapshot","req":{"coin":"BTC","interval":"1h","startTime":60000,"endTime":300000,"dex":"d"}})"},
      // Values are written unchecked: start after end, the largest time in full.
      {CandleRequest{"ETH", "1d", 18446744073709551615u, 0, std::nullopt}.to_json_bytes(),
       R"({"coin":"ETH","interval":"1d","startTime":18446744073709551615,"endTime":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, c.expected);
  // The type is preset, so a default-built snapshot request already names the right query.
  EXPECT_EQ(CandleSnapshotRequest{}.type, "candleSnapshot");
}

TEST(InfoRequests, CoinTextsAreEscaped) {
  const std::string coin = "a\"b\\c\x01\x1f\b\f\r\x7f\xe2\x82\xac";
  EXPECT_EQ((CoinInfoRequest{"l2Book", coin}.to_json_bytes()),
            "{\"type\":\"l2Book\",\"coin\":\"a\\\"b\\\\c\\u0001\\u001f\\b\\f\\r\x7f\xe2\x82\xac\"}");
}

}  // namespace
}  // namespace vaskor::hyperliquid
