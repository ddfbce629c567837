/*
 * Decodes literal replies for open orders, fills and the coin-to-text map, and compares either the
 * records or the failure text. Prices and sizes stay text all the way, while ids and times become
 * unsigned 64-bit integers. A record may arrive as an object with named keys or as an array in a
 * fixed field order, and both must fill the same struct. Failures pass through reason(), which
 * drops the position so that tables hold just the cause.
 */
#include "adapters_hyperliquid/info/account_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vaskor::hyperliquid {
namespace {

// Turns a decode into one comparable text: a fixed marker on success, otherwise the message
// without its position suffix.
template <class T>
std::string reason(const Decoded<T>& decoded) {
  if (decoded) return "<read>";
  const std::string& message = decoded.error().message;
  // The search runs from the end because a message can quote text from the reply. If the suffix is
  // absent, rfind gives npos and the whole message is kept.
  return message.substr(0, message.rfind(" at line "));
}

TEST(OpenOrdersReply, ReadsOrdersInReplyOrder) {
  // The first order carries two keys the struct lacks, origSz and cloid, which are skipped. The
  // second is in array form, ordered coin, limitPx, oid, side, sz, timestamp, which differs from
  // the key order of the first.
  auto orders = decode_open_orders(
      R"([{"coin":"BTC","side":"B","limitPx":"29792.0","sz":"0.0","oid":18446744073709551615,"timestamp":1681247412573,)"
      R"("origSz":"5.0","cloid":null},["ETH","1.5",7,"A","2",9]])");
  ASSERT_TRUE(orders) << orders.error().message;
  ASSERT_EQ(orders->size(), 2u);
  const OpenOrderResponse& btc = (*orders)[0];
  EXPECT_EQ(btc.coin, "BTC");
  EXPECT_EQ(btc.side, "B");
  EXPECT_EQ(btc.limit_px, "29792.0");
  EXPECT_EQ(btc.sz, "0.0");
  // 2^64 - 1 must arrive exactly; a detour through double would round it up to 2^64.
  EXPECT_EQ(btc.oid, 18446744073709551615u);
  EXPECT_EQ(btc.timestamp, 1681247412573u);
  const OpenOrderResponse& eth = (*orders)[1];
  EXPECT_EQ(eth.coin, "ETH");
  EXPECT_EQ(eth.limit_px, "1.5");
  EXPECT_EQ(eth.oid, 7u);
  EXPECT_EQ(eth.side, "A");
  EXPECT_EQ(eth.sz, "2");
  EXPECT_EQ(eth.timestamp, 9u);
}

TEST(OpenOrdersReply, MalformedRepliesFail) {
  // An oid of 2^64 no longer fits an integer, so it is read as floating point and fails on type,
  // not range. Keys match exactly, so limit_px does not stand in for limitPx. A single order
  // outside a list is refused, and a short array reports how many values it had.
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {"[]", "<read>"},
      {R"([{"coin":"BTC","side":"B","limitPx":"1","sz":"1","oid":18446744073709551616,"timestamp":1}])",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"([{"coin":"BTC","side":"B","limit_px":"1","sz":"1","oid":1,"timestamp":1}])", "missing field `limitPx`"},
      {R"({"coin":"BTC","side":"B","limitPx":"1","sz":"1","oid":1,"timestamp":1})", "invalid type: map, expected a sequence"},
      {R"([["ETH","1.5",7,"A","2"]])", "invalid length 5, expected struct OpenOrderResponse with 6 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(decode_open_orders(c.body)), c.failure) << c.body;
}

TEST(UserFillsReply, ReadsFillsAndRequiresEveryField) {
  auto fills = decode_user_fills(
      R"([{"coin":"ETH","px":"1850.5","sz":"0.1","side":"A","time":1681222254710,"startPosition":"0","dir":"Open Short",)"
      R"("closedPnl":"0","hash":"0xa","oid":90542681,"crossed":false,"fee":"0.0185","tid":118906512037719}])");
  ASSERT_TRUE(fills) << fills.error().message;
  ASSERT_EQ(fills->size(), 1u);
  const FillData& fill = fills->front();
  EXPECT_EQ(fill.coin, "ETH");
  EXPECT_EQ(fill.px, "1850.5");
  EXPECT_EQ(fill.sz, "0.1");
  EXPECT_EQ(fill.side, "A");
  EXPECT_EQ(fill.time, 1681222254710u);
  EXPECT_EQ(fill.oid, 90542681u);
  EXPECT_EQ(fill.tid, 118906512037719u);
  EXPECT_EQ(fill.fee, "0.0185");

  // Other keys of the full reply, such as hash and dir, are absent here too, but the message names
  // fee.
  EXPECT_EQ(reason(decode_user_fills(R"([{"coin":"ETH","px":"1","sz":"1","side":"A","time":1,"oid":1,"tid":1}])")),
            "missing field `fee`");
  EXPECT_EQ(reason(decode_user_fills(R"({})")), "invalid type: map, expected a sequence");
  // Array form holds the eight kept fields, with tid seventh and fee last.
  auto array_form = decode_user_fills(R"([["ETH","1","2","B",3,4,5,"0.1"]])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->at(0).tid, 5u);
  EXPECT_EQ(array_form->at(0).fee, "0.1");
}

TEST(AllMidsReply, ReadsTextValuesAndKeepsTheLastOfARepeatedCoin) {
  auto mids = decode_all_mids(R"({"BTC":"1.5","@107":"0.25","BTC":"2.5"})");
  ASSERT_TRUE(mids) << mids.error().message;
  // Three entries leave two coins, as the later BTC value replaces 1.5 with 2.5.
  EXPECT_EQ(mids->size(), 2u);
  EXPECT_EQ(mids->at("BTC"), "2.5");
  EXPECT_EQ(mids->at("@107"), "0.25");

  auto empty = decode_all_mids("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // An unquoted number is not turned into text; the value must already be a JSON string.
  EXPECT_EQ(reason(decode_all_mids(R"({"BTC":1.5})")), "invalid type: floating point `1.5`, expected a string");
  EXPECT_EQ(reason(decode_all_mids(R"({"BTC":null})")), "invalid type: null, expected a string");
  EXPECT_EQ(reason(decode_all_mids(R"([["BTC","1"]])")), "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace vaskor::hyperliquid
