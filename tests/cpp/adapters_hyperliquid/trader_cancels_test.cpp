// Cancels by exchange order id and by client order id through the trader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trader_fixture.hpp"

namespace vaskor::hyperliquid::test {
namespace {

// Lists one success, but a reply with nothing except a status decodes too, as the cloid tests
// below rely on.
const std::string kCancelOk = R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})";

using CancelTraderTest = TraderTest;

TEST_F(CancelTraderTest, CancelByOrderIdNeedsNoAssetAndLeavesTheTracker) {
  // Goes straight into the tracker without a request, so the counts of 1 at the end show that a
  // cancel by oid left the order alone.
  trader.with_client([](ExchangeClient& client) { client.order_tracker().add_open_order("x", PlaceOrderRequest{}); });
  server.enqueue({200, kCancelOk});
  // A status of "err" inside an HTTP 200 reply still decodes, so the call returns a value and its
  // caller has to look at status to learn of the refusal.
  server.enqueue({200, R"({"status":"err","response":{"type":"cancel","data":{"statuses":[]}}})"});
  auto done = trader.cancel_order("ETH", 123);
  ASSERT_TRUE(done.has_value()) << done.error().to_string();
  EXPECT_EQ(done->status, "ok");
  auto refused = trader.cancel_order("ETH", 18446744073709551615u);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, "err");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/exchange");
  // The nonce is part of what is signed and goes up by one per cancel: kStartMs + 1 here, + 2 for
  // the next. The coin travels by name, which is why this test never calls set_assets.
  EXPECT_EQ(requests[0].body, signed_body(R"({"type":"cancel","cancels":[{"coin":"ETH","oid":123}]})", kStartMs + 1));
  EXPECT_EQ(requests[1].body,
            signed_body(R"({"type":"cancel","cancels":[{"coin":"ETH","oid":18446744073709551615}]})", kStartMs + 2));
  EXPECT_EQ(trader.open_order_count(), 1u);
  EXPECT_EQ(tracked_orders(), 1u);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Order canceled: ETH oid=123",
                                                  "Order canceled: ETH oid=18446744073709551615"}));
}

TEST_F(CancelTraderTest, CancelByCloidRemovesTheTrackedOrder) {
  set_assets({"ETH", "BTC"});
  server.enqueue({200, R"({"status":"ok"})"});
  ASSERT_TRUE(trader.place_limit_order("BTC", true, 1.0, 1.0, false, false).has_value());
  const std::string cloid = "0000018bcfe56801";
  ASSERT_EQ(tracked_orders(), 1u);

  server.enqueue({200, kCancelOk});
  auto reply = trader.cancel_order_by_cloid("BTC", cloid);
  ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
  // BTC is asset 1 because set_assets listed it second, counting from 0. The nonce is kStartMs + 3
  // since placing the order had already moved it on by two.
  EXPECT_EQ(server.requests()[1].body,
            signed_body(R"({"type":"cancelByCloid","cancels":[{"asset":1,"cloid":"0000018bcfe56801"}]})",
                        kStartMs + 3));
  EXPECT_EQ(trader.open_order_count(), 0u);
  EXPECT_EQ(tracked_orders(), 0u);
  EXPECT_EQ(messages().back(), "Order canceled by cloid: BTC cloid=0000018bcfe56801");
}

TEST_F(CancelTraderTest, CancelByCloidCountsDownOnEveryDecodedReply) {
  set_assets({"BTC"});
  trader.with_client([](ExchangeClient& client) {
    client.order_tracker().add_open_order("a", PlaceOrderRequest{});
    client.order_tracker().add_open_order("b", PlaceOrderRequest{});
  });
  // An untracked cloid still counts down; so does a refused cancel; the cloid is sent unchanged.
  server.enqueue({200, R"({"status":"ok"})"});
  server.enqueue({200, R"({"status":"err"})"});
  server.enqueue({200, R"({"status":"ok"})"});
  // Three cancels run against two tracked orders. The count goes 2, 1, 0, 0 while the tracker
  // holds 2, 2, 1, 0: the count drops with each decoded reply, the tracker only when it knows the
  // cloid. The two can therefore differ, and both are checked after each step.
  ASSERT_TRUE(trader.cancel_order_by_cloid("BTC", "never \"seen\"").has_value());
  EXPECT_EQ(trader.open_order_count(), 1u);
  EXPECT_EQ(tracked_orders(), 2u);
  auto refused = trader.cancel_order_by_cloid("BTC", "a");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, "err");
  EXPECT_EQ(trader.open_order_count(), 0u);
  EXPECT_EQ(tracked_orders(), 1u);
  ASSERT_TRUE(trader.cancel_order_by_cloid("BTC", "b").has_value());
  EXPECT_EQ(trader.open_order_count(), 0u);  // stays at 0
  EXPECT_EQ(tracked_orders(), 0u);
  // The quotes within the cloid arrive escaped, and BTC is asset 0 as the only entry of the list.
  EXPECT_NE(bodies()[0].find(R"({"asset":0,"cloid":"never \"seen\""})"), std::string::npos);
}

TEST_F(CancelTraderTest, FailuresChangeNoBookkeeping) {
  // No assets are set yet, so BTC has no number to send.
  auto unknown = trader.cancel_order_by_cloid("BTC", "a");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().to_string(), "Invalid response: Unknown asset: BTC");
  EXPECT_EQ(last_nonce(), kStartMs);  // the asset is checked before a nonce is drawn
  EXPECT_TRUE(server.requests().empty());

  set_assets({"BTC"});
  trader.with_client([](ExchangeClient& client) { client.order_tracker().add_open_order("a", PlaceOrderRequest{}); });
  // The first two replies fail by HTTP status, and the error then carries code, reason and body;
  // the empty 502 body leaves the trailing space. The last two have status 200 but a response that
  // does not decode: a plain string, and an object among the statuses.
  const struct {
    testing::MockReply reply;
    std::string error;
  } cases[] = {
      {{429, "later", "Too Many Requests"}, "Request error: HTTP 429 Too Many Requests: later"},
      {{502, "", "Bad Gateway"}, "Request error: HTTP 502 Bad Gateway: "},
      {{200, R"({"status":"ok","response":"x"})"}, "Invalid response: error decoding response body"},
      {{200, R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"x"}]}}})"},
       "Invalid response: error decoding response body"},
  };
  std::uint64_t nonce = kStartMs;
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    auto by_cloid = trader.cancel_order_by_cloid("BTC", "a");
    ASSERT_FALSE(by_cloid.has_value());
    EXPECT_EQ(by_cloid.error().to_string(), c.error);
    server.enqueue(c.reply);
    auto by_oid = trader.cancel_order("BTC", 9);
    ASSERT_FALSE(by_oid.has_value());
    EXPECT_EQ(by_oid.error().to_string(), c.error);
    // Both calls fail, yet each has used up a nonce that is not given back. After the four cases
    // the last nonce is kStartMs + 8.
    nonce += 2;
    EXPECT_EQ(last_nonce(), nonce);
  }
  EXPECT_EQ(trader.open_order_count(), 1u);
  EXPECT_EQ(tracked_orders(), 1u);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace vaskor::hyperliquid::test
