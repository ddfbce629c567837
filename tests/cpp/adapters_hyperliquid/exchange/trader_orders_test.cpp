// Order placement through the trader against a scripted exchange: bodies, checks in
// order, status handling, tracker effects and log events.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapters_hyperliquid/exchange/exchange_cancels.hpp"
#include "adapters_hyperliquid/exchange/exchange_orders.hpp"
#include "trader_fixture.hpp"

namespace vaskor::hyperliquid::test {
namespace {

const std::string kRestingReply =
    R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":77}}]}}})";

// Wraps a single order in the action. The text becomes part of the signed input, so key order and
// spacing must match what the trader sends byte for byte.
std::string order_action(const std::string& wire) {
  return R"({"type":"order","orders":[)" + wire + R"(],"grouping":"na"})";
}

using OrderTraderTest = TraderTest;

TEST_F(OrderTraderTest, LimitOrderPostsTheSignedBodyAndTracksTheAcceptedOrder) {
  // The position in this list becomes the asset index, so BTC is sent as "a":1.
  set_assets({"ETH", "BTC"});
  server.enqueue({200, kRestingReply});
  auto reply = trader.place_limit_order("BTC", true, 0.01, 50000.0, false, false);
  ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
  EXPECT_EQ(reply->text_form(), R"(OrderResult(status='ok', cloid=Some("0000018bcfe56801"), order_id=Some(77), filled=false))");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/exchange");
  EXPECT_EQ(requests[0].content_type, "application/json");
  // The first nonce is the client order id, the second the signed nonce.
  const std::string action = order_action(R"({"a":1,"b":true,"p":"50000.00000","s":"0.01000000","r":false,)"
                                           R"("t":{"limit":{"tif":"Gtc"}},"c":"0000018bcfe56801"})");
  // Comparing with the independently signed body checks the action text, the nonce and the
  // signature at once. Price goes out with five decimals and size with eight.
  EXPECT_EQ(requests[0].body, signed_body(action, kStartMs + 2));

  EXPECT_EQ(trader.open_order_count(), 1u);
  trader.with_client([](const ExchangeClient& client) {
    const auto& orders = client.order_tracker().open_orders();
    // This assertion stops the callback before the lookup below can ask for an id that is not
    // there. It ends the callback alone, not the whole test.
    ASSERT_EQ(orders.count("0000018bcfe56801"), 1u);
    const TrackedOrder& stored = orders.at("0000018bcfe56801");
    EXPECT_EQ(stored.order_id, 77u);
    EXPECT_EQ(stored.request.coin, "BTC");
    EXPECT_EQ(stored.request.kind.tif, Tif::Gtc);
    EXPECT_EQ(stored.request.price, 50000.0);
  });
  EXPECT_EQ(messages(), std::vector<std::string>{"Order submitted: BUY 0.01 BTC @ 50000"});
}

TEST_F(OrderTraderTest, PostOnlyAndReduceOnlyReachTheWire) {
  set_assets({"BTC"});
  // The status is "ok" but no order state is given, so the calls succeed although no order is
  // known to rest.
  server.enqueue({200, R"({"status":"ok"})"});
  server.enqueue({200, R"({"status":"ok"})"});
  // The last two flags are post-only, sent as "Alo", and reduce-only, sent as "r":true. At five
  // decimals the price 0.000005 becomes 0.00001, twice the value asked for, while the log line
  // keeps the original.
  ASSERT_TRUE(trader.place_limit_order("BTC", false, 2.5, 0.000005, true, true).has_value());
  // A price of 1e20 must be written out in full, without an exponent. The first order used two
  // nonces, so this one's client id ends in 03.
  ASSERT_TRUE(trader.place_limit_order("BTC", false, -1.0, 1e20, false, false).has_value());
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], signed_body(order_action(R"({"a":0,"b":false,"p":"0.00001","s":"2.50000000","r":true,)"
                                              R"("t":{"limit":{"tif":"Alo"}},"c":"0000018bcfe56801"})"),
                                 kStartMs + 2));
  // Nothing is checked locally: a negative size goes out as it is.
  EXPECT_NE(sent[1].find(R"("p":"100000000000000000000.00000","s":"-1.00000000","r":false,)"
                         R"("t":{"limit":{"tif":"Gtc"}},"c":"0000018bcfe56803")"),
            std::string::npos);
  EXPECT_EQ(messages()[0], "Order submitted: SELL 2.5 BTC @ 0.000005");
}

// The status list and the overall status are set apart from each other, so that a resting entry
// can be paired with a status other than "ok".
std::string order_reply(const std::string& statuses, const std::string& status = "ok") {
  return R"({"status":")" + status + R"(","response":{"type":"order","data":{"statuses":[)" + statuses + "]}}}";
}

// Only a reply that says the order rests counts it, for limit and market orders alike;
// every result carries the client order id that went out with its order.
TEST_F(OrderTraderTest, OnlyRestingOrdersAreCounted) {
  set_assets({"BTC"});
  // An empty id means that the order must not be counted. A resting entry counts only together
  // with the exact status "ok", so "err" and "OK" rule it out. With two resting entries, the id of
  // the first is kept.
  const struct {
    std::string body;
    std::optional<std::uint64_t> tracked_oid;
  } cases[] = {
      {order_reply(R"({"resting":{"oid":77}})"), 77},
      {order_reply(R"({"filled":{"oid":5,"totalSz":"1","avgPx":"1"}})"), std::nullopt},
      {order_reply(R"({"error":"Insufficient margin"})"), std::nullopt},
      {R"({"status":"ok"})", std::nullopt},
      {R"({"status":"ok","response":{"type":"order"}})", std::nullopt},
      {order_reply(""), std::nullopt},
      {order_reply(R"({"resting":{"oid":77}})", "err"), std::nullopt},
      {order_reply(R"({"resting":{"oid":77}})", "OK"), std::nullopt},
      // One order per action: any resting status among several counts it, once.
      {order_reply(R"({"filled":{"oid":5}},{"resting":{"oid":6}})"), 6},
      {order_reply(R"({"resting":{"oid":7}},{"resting":{"oid":8}})"), 7},
      {order_reply(R"({"error":"x"},{"filled":{"oid":9}})"), std::nullopt},
  };
  // The count runs on through both rounds on one trader. Three of the cases rest, so it reaches 3
  // after the limit orders and 6 after the market orders. Order id 77 counts again in the second
  // round because entries are kept by client id.
  std::uint32_t expected_count = 0;
  for (const bool market : {false, true}) {
    for (const auto& c : cases) {
      // A market order asks for the mid prices first, so that reply must be queued ahead of the
      // order's own.
      if (market) server.enqueue({200, R"({"BTC":"100"})"});
      server.enqueue({200, c.body});
      auto result = market ? trader.place_market_order("BTC", true, 1.0, 50)
                           : trader.place_limit_order("BTC", true, 1.0, 1.0, false, false);
      ASSERT_TRUE(result.has_value()) << c.body;
      // The last nonce drawn is the one that was signed; the client id was made from the one just
      // before it.
      const std::string cloid = cloid_from_nonce(last_nonce() - 1);
      EXPECT_EQ(result->cloid, cloid) << c.body;
      if (c.tracked_oid) ++expected_count;
      EXPECT_EQ(trader.open_order_count(), expected_count) << c.body;
      EXPECT_EQ(tracked_orders(), expected_count) << c.body;
      trader.with_client([&](const ExchangeClient& client) {
        const auto& orders = client.order_tracker().open_orders();
        const auto entry = orders.find(cloid);
        // Besides comparing the two, this keeps the next step from reading through an end iterator
        // when an expected entry is missing.
        ASSERT_EQ(entry != orders.end(), c.tracked_oid.has_value()) << c.body;
        if (c.tracked_oid) {
          EXPECT_EQ(entry->second.order_id, *c.tracked_oid) << c.body;
        }
      });
    }
  }
  // Every decoded reply is logged, whatever its status.
  EXPECT_EQ(messages().size(), 2 * std::size(cases));
}

TEST_F(OrderTraderTest, FailedRepliesLeaveTheTrackerAndKeepTheirNonces) {
  set_assets({"BTC"});
  // A 429 becomes a rate limit error and its body is dropped; other failing statuses keep theirs.
  // The text for 599 ignores the reason sent by the server, as the code has no standard name. The
  // byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, which is EF BF BD in UTF-8.
  const struct {
    testing::MockReply reply;
    std::string error;
  } cases[] = {
      {{500, "oops", "Internal Server Error"}, "Request error: HTTP 500 Internal Server Error: oops"},
      {{429, "slow down", "Too Many Requests"}, "Rate limit exceeded"},
      {{599, "odd", "Whatever"}, "Request error: HTTP 599 <unknown status code>: odd"},
      {{404, "bad \xFF", "Not Found"}, "Request error: HTTP 404 Not Found: bad \xEF\xBF\xBD"},
      {{200, R"({"status":"ok","response":"x"})"}, "Invalid response: error decoding response body"},
      {{200, "not json"}, "Invalid response: error decoding response body"},
      {{200, kRestingReply, "OK", true},
       "Invalid response: error decoding response body for url (" + server.base_url() + "/exchange)"},
  };
  // A failed placement has already drawn both its nonces, and they are not reused. The expected
  // value grows by 2 per case, leaving gaps that the next order simply skips.
  std::uint64_t nonce = kStartMs;
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    auto reply = trader.place_limit_order("BTC", true, 1.0, 1.0, false, false);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().to_string(), c.error);
    nonce += 2;
    EXPECT_EQ(last_nonce(), nonce);
  }
  // An order is recorded after a good reply, not before sending, so there is nothing to undo on
  // these failures.
  EXPECT_EQ(trader.open_order_count(), 0u);
  EXPECT_EQ(tracked_orders(), 0u);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(trader.text_form(), "HyperliquidTrader(address='" + kAddress + "', testnet=false)");
}

TEST_F(OrderTraderTest, UnreachableExchangeIsARequestError) {
  HyperliquidTrader offline = trader_at("http://127.0.0.1:1", clock);
  // The fixture's helper sets the indices of its own trader. This second trader has its own client
  // and would otherwise stop at the unknown asset before trying to connect.
  offline.with_client([](ExchangeClient& client) {
    const std::vector<std::string> names{"BTC"};
    client.replace_asset_indices(names);
  });
  auto reply = offline.place_limit_order("BTC", true, 1.0, 1.0, false, false);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().to_string(), "Request error: error sending request for url (http://127.0.0.1:1/exchange)");
  EXPECT_EQ(offline.open_order_count(), 0u);
}

TEST_F(OrderTraderTest, ChecksComeInOrderBeforeAnythingIsSent) {
  // Unknown asset: one nonce (the client order id) is used, nothing is sent.
  auto unknown = trader.place_limit_order("BTC", true, 1.0, 1.0, false, false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().to_string(), "Invalid response: Unknown asset: BTC. Call load_asset_metadata() first.");
  EXPECT_EQ(last_nonce(), kStartMs + 1);

  set_assets({"BTC"});
  // Asset names are matched with their case, so "btc" is not found although "BTC" is loaded.
  auto wrong_case = trader.place_limit_order("btc", true, 1.0, 1.0, false, false);
  EXPECT_EQ(wrong_case.error().to_string(), "Invalid response: Unknown asset: btc. Call load_asset_metadata() first.");

  // The order limit is checked before the asset.
  trader.with_client([](ExchangeClient& client) {
    // With 999 entries there is room for exactly one more order under the limit of 1000.
    for (int i = 0; i < 999; ++i) client.order_tracker().add_open_order(std::to_string(i), PlaceOrderRequest{}, i);
  });
  EXPECT_TRUE(trader.can_place_order());
  // Orders that are not open never bring the count to the limit.
  server.enqueue({200, R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"filled":{"oid":1}}]}}})"});
  server.enqueue({200, R"({"status":"ok"})"});
  server.enqueue({200, kRestingReply});
  // The first two replies, one filled and one without an order state, leave the count at 999. The
  // third rests and takes it to 1000, which is why there is still room before each of the three
  // placements.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(trader.can_place_order());
    ASSERT_TRUE(trader.place_limit_order("BTC", true, 1.0, 1.0, false, false).has_value());
  }
  EXPECT_EQ(trader.open_order_count(), 1000u);
  EXPECT_FALSE(trader.can_place_order());
  // This asset is not in the map either, so the error shows which check runs first.
  auto limited = trader.place_limit_order("nowhere", true, 1.0, 1.0, false, false);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().to_string(), "Order limit exceeded: 1000/1000");
  // The three requests are the accepted placements; neither the unknown assets nor the full limit
  // led to one.
  EXPECT_EQ(server.requests().size(), 3u);

  // Without a signer nothing else is looked at.
  ExchangeClient unsigned_client(HyperliquidAdapterConfig::with_endpoints("", server.base_url(), false), clock);
  PlaceOrderRequest request;
  // The unknown coin would fail the asset check, so the missing credentials reported below must
  // have been found earlier.
  request.coin = "nowhere";
  EXPECT_EQ(place_order(unsigned_client, request).error().to_string(), "Missing credentials");
  EXPECT_EQ(cancel_order(unsigned_client, "BTC", 1).error().to_string(), "Missing credentials");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(OrderTraderTest, MarketOrderIsAnIocAtTheSlippedMid) {
  set_assets({"BTC", "ETH"});
  const std::string mids = R"({"BTC":"100","ETH":"2000.5"})";
  // The replies come in pairs, mid prices and then the order's answer, because the mids are
  // fetched anew for each market order.
  server.enqueue({200, mids});
  server.enqueue({200, kRestingReply});
  server.enqueue({200, mids});
  server.enqueue({200, R"({"status":"ok"})"});
  server.enqueue({200, mids});
  server.enqueue({200, R"({"status":"ok"})"});
  // The 50 is in hundredths of a percent: 100 * (1 + 50 / 10000) is about 100.5, so a buy may pay
  // slightly more than the mid.
  auto resting = trader.place_market_order("BTC", true, 0.5, 50);
  ASSERT_TRUE(resting.has_value());
  EXPECT_EQ(resting->text_form(),
            R"(OrderResult(status='ok', cloid=Some("0000018bcfe56801"), order_id=Some(77), filled=false))");
  // A sell divides by the same factor instead of subtracting: 100 / 1.005 = 99.50248..., sent as
  // 99.50249. Taking 0.5 percent off would have given 99.5.
  ASSERT_TRUE(trader.place_market_order("BTC", false, 0.5, 50).has_value());
  ASSERT_TRUE(trader.place_market_order("ETH", false, 3, 0).has_value());

  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(server.requests()[0].path, "/info");
  EXPECT_EQ(sent[0], R"({"type":"allMids"})");
  EXPECT_EQ(server.requests()[1].path, "/exchange");
  // Fetching the mid prices draws no nonce, so the first market order signs with kStartMs + 2,
  // just as a limit order would.
  EXPECT_EQ(sent[1], signed_body(order_action(R"({"a":0,"b":true,"p":"100.50000","s":"0.50000000","r":false,)"
                                              R"("t":{"limit":{"tif":"Ioc"}},"c":"0000018bcfe56801"})"),
                                 kStartMs + 2));
  EXPECT_NE(sent[3].find(R"("b":false,"p":"99.50249","s":"0.50000000","r":false,"t":{"limit":{"tif":"Ioc"}})"),
            std::string::npos);
  // With a slippage of 0 the factor is 1, and the mid of 2000.5 is sent unchanged.
  EXPECT_NE(sent[5].find(R"("a":1,"b":false,"p":"2000.50000","s":"3.00000000")"), std::string::npos);
  EXPECT_EQ(trader.open_order_count(), 1u);
  // The logged price is the unrounded one.
  EXPECT_EQ(messages()[0], "Order submitted: BUY 0.5 BTC @ 100.49999999999999");
  EXPECT_EQ(messages()[1], "Order submitted: SELL 0.5 BTC @ 99.50248756218906");
}

TEST_F(OrderTraderTest, MarketOrderMidFailuresDrawNoNonce) {
  set_assets({"ETH"});
  // The mid must be a JSON string that is a number from its first character: a leading space is
  // refused, and a bare JSON number fails while decoding the reply. Coin names are matched with
  // their case. A 429 on this query is an ordinary request error, not the rate limit error of an
  // order request.
  const struct {
    testing::MockReply reply;
    std::string error;
  } cases[] = {
      {{200, R"({"BTC":"1"})"}, "Invalid response: No mid price for ETH"},
      {{200, R"({})"}, "Invalid response: No mid price for ETH"},
      {{200, R"({"eth":"1"})"}, "Invalid response: No mid price for ETH"},
      {{200, R"({"ETH":""})"}, "Invalid response: cannot parse float from empty string"},
      {{200, R"({"ETH":"abc"})"}, "Invalid response: invalid float literal"},
      {{200, R"({"ETH":" 1"})"}, "Invalid response: invalid float literal"},
      {{200, R"({"ETH":1})"}, "Invalid response: error decoding response body"},
      {{429, "busy", "Too Many Requests"}, "Request error: HTTP 429 Too Many Requests: busy"},
  };
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    auto reply = trader.place_market_order("ETH", true, 1.0, 50);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().to_string(), c.error);
  }
  EXPECT_EQ(last_nonce(), kStartMs);
  // One request per case means that processing stopped at the mid price and no order was sent.
  EXPECT_EQ(server.requests().size(), std::size(cases));

  // An unknown asset is found only after a good mid-price reply, with one nonce drawn.
  server.enqueue({200, R"({"SOL":"10"})"});
  auto unknown = trader.place_market_order("SOL", true, 1.0, 50);
  EXPECT_EQ(unknown.error().to_string(), "Invalid response: Unknown asset: SOL. Call load_asset_metadata() first.");
  EXPECT_EQ(last_nonce(), kStartMs + 1);
}

TEST(SlippedPrice, FactorIsAppliedWithoutRounding) {
  // EXPECT_EQ compares the doubles exactly. In binary 100 * 1.005 falls just below 100.5, and
  // rounding inside the function would make this fail.
  EXPECT_EQ(slipped_price(100.0, 50, true), 100.49999999999999);
  EXPECT_EQ(slipped_price(100.0, 50, false), 99.50248756218906);
  EXPECT_EQ(slipped_price(123.25, 0, true), 123.25);
  EXPECT_EQ(slipped_price(123.25, 0, false), 123.25);
  // The largest 32-bit slippage gives a factor of 429497.7295. The sum has to be done in floating
  // point, as adding to the slippage in 32 bits would wrap.
  EXPECT_EQ(slipped_price(1.0, 4294967295u, true), 1.0 + 4294967295.0 / 10000.0);
}

}  // namespace
}  // namespace vaskor::hyperliquid::test
