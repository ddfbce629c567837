/*
 * Checks the exact subscribe text that WsSubscription::to_message builds from a kind and an
 * optional coin. A table covers kinds with and without a coin, and a second test parses the text
 * of an awkward coin back with the JSON reader to show that escaping loses nothing.
 */
#include "adapters_hyperliquid/websocket/ws_subscription.hpp"

#include <gtest/gtest.h>

#include <string>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid {
namespace {

// Three rules show in the rows. Kinds that need a coin (l2Book, trades, candle) give an empty text
// when it is absent, while a coin that is present but empty is still written. The other kinds
// ignore a coin that is passed. Non-ASCII UTF-8 bytes go through unescaped.
TEST(WsSubscription, RequestTextsOfEveryKind) {
  const struct {
    WsSubscriptionKind kind;
    std::optional<std::string> coin;
    std::string text;
  } cases[] = {
      {WsSubscriptionKind::AllMids, std::nullopt, R"({"method":"subscribe","subscription":{"type":"allMids"}})"},
      {WsSubscriptionKind::AllMids, "BTC", R"({"method":"subscribe","subscription":{"type":"allMids"}})"},
      {WsSubscriptionKind::L2Book, "BTC", R"({"method":"subscribe","subscription":{"type":"l2Book","coin":"BTC"}})"},
      {WsSubscriptionKind::Trades, "ETH", R"({"method":"subscribe","subscription":{"type":"trades","coin":"ETH"}})"},
      {WsSubscriptionKind::Candle, "SOL",
       R"({"method":"subscribe","subscription":{"type":"candle","coin":"SOL","interval":"1m"}})"},
      {WsSubscriptionKind::UserFills, "BTC", R"({"method":"subscribe","subscription":{"type":"userFills"}})"},
      {WsSubscriptionKind::UserOrders, std::nullopt, R"({"method":"subscribe","subscription":{"type":"userOrders"}})"},
      {WsSubscriptionKind::UserFunding, std::nullopt, R"({"method":"subscribe","subscription":{"type":"userFunding"}})"},
      {WsSubscriptionKind::Notification, "x", R"({"method":"subscribe","subscription":{"type":"notification"}})"},
      {WsSubscriptionKind::L2Book, std::nullopt, ""},
      {WsSubscriptionKind::Trades, std::nullopt, ""},
      {WsSubscriptionKind::Candle, std::nullopt, ""},
      {WsSubscriptionKind::L2Book, "", R"({"method":"subscribe","subscription":{"type":"l2Book","coin":""}})"},
      {WsSubscriptionKind::L2Book, "@107/\xc3\xa9",
       "{\"method\":\"subscribe\",\"subscription\":{\"type\":\"l2Book\",\"coin\":\"@107/\xc3\xa9\"}}"},
  };
  for (const auto& c : cases) {
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ((WsSubscription{c.kind, c.coin}.to_message()), c.text) << static_cast<int>(c.kind);
  }
  // The fixed part is 49 characters: with the 7 of allMids that makes 56, and with the 12 of
  // notification 61.
  EXPECT_EQ((WsSubscription{WsSubscriptionKind::AllMids, std::nullopt}.to_message().size()), 56u);
  EXPECT_EQ((WsSubscription{WsSubscriptionKind::Notification, std::nullopt}.to_message().size()), 61u);
}

TEST(WsSubscription, CoinsThatNeedEscapingStayOneJsonObject) {
  // The explicit length 7 covers the bytes up to \x01. The NUL is appended as a single char, since
  // a C string would end at it; the coin is 9 bytes long.
  const std::string coin = std::string("a\"b\\c\n\x01", 7) + '\0' + "d";
  const std::string text = WsSubscription{WsSubscriptionKind::Trades, coin}.to_message();
  EXPECT_EQ(text, std::string(R"({"method":"subscribe","subscription":{"type":"trades","coin":"a\"b\\c\n\u0001\u0000d"}})"));

  auto document = json::Document::parse(text);
  ASSERT_TRUE(document);
  json::Members members(document->root());
  std::string_view key;
  json::Value value;
  ASSERT_TRUE(members.next(key, value));
  EXPECT_EQ(key, "method");
  ASSERT_TRUE(members.next(key, value));
  EXPECT_EQ(key, "subscription");
  json::Members inner(value);
  json::Value coin_value;
  ASSERT_TRUE(inner.next(key, coin_value));
  EXPECT_EQ(key, "type");
  ASSERT_TRUE(inner.next(key, coin_value));
  EXPECT_EQ(key, "coin");
  EXPECT_EQ(coin_value.text(), coin);
  // No further member at either level: the quote inside the coin did not close the string early
  // and add keys.
  EXPECT_FALSE(inner.next(key, coin_value));
  EXPECT_FALSE(members.next(key, value));
}

}  // namespace
}  // namespace vaskor::hyperliquid
