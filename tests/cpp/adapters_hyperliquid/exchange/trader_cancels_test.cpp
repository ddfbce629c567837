// Cancels by exchange order id and by client order id through the trader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trader_fixture.hpp"

namespace vaskor::hyperliquid::test {
namespace {

const std::string kCancelOk = R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})";

// The order id is written as a bare JSON number, and the three closing brace groups must match the
// nesting opened in the first part.
std::string resting(std::uint64_t oid) {
  return R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":)" + std::to_string(oid) +
         "}}]}}}";
}

// Placing an order draws two nonces, one for the client order id and one for the signature. With
// the clock standing still, the first two orders of a test therefore get client ids ending in 01
// and 03.
class CancelTraderTest : public TraderTest {
 protected:
  // Places a limit order that the exchange answers as resting under `oid`; gives its cloid.
  std::string place_resting(std::uint64_t oid) {
    server.enqueue({200, resting(oid)});
    auto placed = trader.place_limit_order("BTC", true, 1.0, 1.0, false, false);
    // An ASSERT cannot be used in a function that returns a value, so a failed placement is
    // recorded here and the next line falls back to an empty id instead of reading a missing one.
    EXPECT_TRUE(placed.has_value() && placed->cloid);
    return placed && placed->cloid ? *placed->cloid : std::string();
  }
};

// No asset indices are loaded in this test. A cancel by order id sends the coin's name, so it
// works without them, while a cancel by client id sends the index.
TEST_F(CancelTraderTest, CancelByOrderIdNeedsNoAsset) {
  // The tracked order has exchange id 7, which neither cancel below names, so it must still be
  // counted at the end.
  trader.with_client([](ExchangeClient& client) { client.order_tracker().add_open_order("x", PlaceOrderRequest{}, 7); });
  server.enqueue({200, kCancelOk});
  server.enqueue({200, R"({"status":"err","response":{"type":"cancel","data":{"statuses":[]}}})"});
  auto done = trader.cancel_order("ETH", 123);
  ASSERT_TRUE(done.has_value()) << done.error().to_string();
  EXPECT_EQ(done->status, "ok");
  // The largest 64-bit id has to reach the body digit for digit; passing it through a
  // floating-point number would change it.
  auto refused = trader.cancel_order("ETH", 18446744073709551615u);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, "err");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/exchange");
  // A cancel draws one nonce, for the signature, so the two requests carry kStartMs + 1 and
  // kStartMs + 2.
  EXPECT_EQ(requests[0].body, signed_body(R"({"type":"cancel","cancels":[{"coin":"ETH","oid":123}]})", kStartMs + 1));
  EXPECT_EQ(requests[1].body,
            signed_body(R"({"type":"cancel","cancels":[{"coin":"ETH","oid":18446744073709551615}]})", kStartMs + 2));
  EXPECT_EQ(trader.open_order_count(), 1u);
  EXPECT_EQ(tracked_orders(), 1u);
  // The second cancel was answered with "err" and is logged all the same: the message follows a
  // decoded reply, whatever its status.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Order canceled: ETH oid=123",
                                                  "Order canceled: ETH oid=18446744073709551615"}));
}

TEST_F(CancelTraderTest, CancelByCloidRemovesTheTrackedOrder) {
  // BTC comes second, so its index is 1, and the body below must carry 1 rather than the name.
  set_assets({"ETH", "BTC"});
  server.enqueue({200, resting(77)});
  auto placed = trader.place_limit_order("BTC", true, 1.0, 1.0, false, false);
  ASSERT_TRUE(placed.has_value());
  // This is kStartMs + 1, the first nonce drawn, as sixteen hex digits. The placement signs with
  // kStartMs + 2, which leaves kStartMs + 3 for the cancel.
  const std::string cloid = "0000018bcfe56801";
  ASSERT_EQ(placed->cloid, cloid);
  ASSERT_EQ(tracked_orders(), 1u);

  server.enqueue({200, kCancelOk});
  auto reply = trader.cancel_order_by_cloid("BTC", cloid);
  ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
  EXPECT_EQ(server.requests()[1].body,
            signed_body(R"({"type":"cancelByCloid","cancels":[{"asset":1,"cloid":"0000018bcfe56801"}]})",
                        kStartMs + 3));
  EXPECT_EQ(trader.open_order_count(), 0u);
  EXPECT_EQ(tracked_orders(), 0u);
  EXPECT_EQ(messages().back(), "Order canceled by cloid: BTC cloid=0000018bcfe56801");
}

struct CancelStep {
  std::string what;
  testing::MockReply reply;
  std::string outcome;  // the reply's status, or the error's text
  std::uint32_t count;  // open orders afterwards
};

std::string outcome_of(const ExchangeResult<CancelOrderResponse>& reply) {
  return reply ? reply->status : reply.error().to_string();
}

// Two resting orders placed by this trader (cloids ...01 and ...03, oids 77 and 78),
// then a sequence of cancels by cloid: only a confirmed cancel of an order still counted
// lowers the count.
TEST_F(CancelTraderTest, CancelByCloidCountsDownOnlyForConfirmedCancelsOfCountedOrders) {
  set_assets({"BTC"});
  const std::string first = place_resting(77);
  const std::string second = place_resting(78);
  ASSERT_EQ(trader.open_order_count(), 2u);
  // The steps share one trader and run in order, so a count is the result of the steps before it
  // too. The status must be exactly "ok": "OK" is returned to the caller but lowers nothing. A
  // plain "ok" without a response part is enough, while an error entry among the statuses makes
  // the reply undecodable.
  const CancelStep steps[] = {
      {first, {200, R"({"status":"err","response":{"type":"cancel","data":{"statuses":[]}}})"}, "err", 2},
      {first, {200, R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"gone"}]}}})"},
       "Invalid response: error decoding response body", 2},
      {first, {500, "oops", "Internal Server Error"}, "Request error: HTTP 500 Internal Server Error: oops", 2},
      {"0000018bcfe56802", {200, kCancelOk}, "ok", 2},  // never placed
      {"never \"seen\"", {200, kCancelOk}, "ok", 2},
      {first, {200, kCancelOk}, "ok", 1},
      {first, {200, kCancelOk}, "ok", 1},  // the same cloid twice
      {second, {200, R"({"status":"OK"})"}, "OK", 1},
      {second, {200, R"({"status":"ok"})"}, "ok", 0},
      {second, {200, kCancelOk}, "ok", 0},
  };
  for (const auto& step : steps) {
    server.enqueue(step.reply);
    EXPECT_EQ(outcome_of(trader.cancel_order_by_cloid("BTC", step.what)), step.outcome) << step.what;
    EXPECT_EQ(trader.open_order_count(), step.count) << step.what << " " << step.reply.body;
    // The count and the number of tracked entries are compared separately, so that one cannot
    // drift from the other unnoticed.
    EXPECT_EQ(tracked_orders(), step.count) << step.what;
  }
  // Bodies 0 and 1 belong to the two placements, so the fifth step is body 6. Its quotes must be
  // escaped, or the id would end the JSON string early.
  EXPECT_NE(bodies()[6].find(R"({"asset":0,"cloid":"never \"seen\""})"), std::string::npos);
}

// The same rule for a cancel by exchange order id: the ids come from the resting replies.
TEST_F(CancelTraderTest, CancelByOrderIdCountsDownOnlyForConfirmedCancelsOfCountedOrders) {
  set_assets({"BTC"});
  const std::string first = place_resting(77);
  // This order is filled at once, so it never enters the count: three orders are placed but two
  // are counted.
  server.enqueue({200, R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"filled":{"oid":79}}]}}})"});
  ASSERT_TRUE(trader.place_limit_order("BTC", true, 1.0, 1.0, false, false).has_value());
  const std::string second = place_resting(78);
  ASSERT_EQ(trader.open_order_count(), 2u);
  // Order id 79 belongs to the filled order and 5 to none placed here. Both cancels are confirmed
  // by the exchange, yet neither has a tracked entry to remove. The repeated 77 finds its entry
  // already gone.
  const struct {
    std::uint64_t oid;
    testing::MockReply reply;
    std::string outcome;
    std::uint32_t count;
  } steps[] = {
      {77, {200, R"({"status":"err"})"}, "err", 2},
      {77, {200, R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"gone"}]}}})"},
       "Invalid response: error decoding response body", 2},
      {79, {200, kCancelOk}, "ok", 2},  // filled at once, never counted
      {5, {200, kCancelOk}, "ok", 2},
      {77, {200, kCancelOk}, "ok", 1},
      {77, {200, kCancelOk}, "ok", 1},
  };
  for (const auto& step : steps) {
    server.enqueue(step.reply);
    EXPECT_EQ(outcome_of(trader.cancel_order("BTC", step.oid)), step.outcome) << step.oid;
    EXPECT_EQ(trader.open_order_count(), step.count) << step.oid << " " << step.reply.body;
  }
  // An order cancelled by one id is gone for the other too.
  server.enqueue({200, kCancelOk});
  // The first order was removed above through its exchange id, so this confirmed cancel finds
  // nothing and the count stays at 1.
  ASSERT_TRUE(trader.cancel_order_by_cloid("BTC", first).has_value());
  EXPECT_EQ(trader.open_order_count(), 1u);
  server.enqueue({200, kCancelOk});
  ASSERT_TRUE(trader.cancel_order_by_cloid("BTC", second).has_value());
  server.enqueue({200, kCancelOk});
  // The entry for 78 went with the cancel by client id just before. The count is unsigned, so
  // lowering it again would wrap to a huge number instead of staying at 0.
  ASSERT_TRUE(trader.cancel_order("BTC", 78).has_value());
  EXPECT_EQ(trader.open_order_count(), 0u);
}

TEST_F(CancelTraderTest, FailuresChangeNoBookkeeping) {
  auto unknown = trader.cancel_order_by_cloid("BTC", "a");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().to_string(), "Invalid response: Unknown asset: BTC");
  EXPECT_EQ(last_nonce(), kStartMs);  // the asset is checked before a nonce is drawn
  EXPECT_TRUE(server.requests().empty());

  set_assets({"BTC"});
  // Both cancels in the loop aim at this one order, by client id and by exchange id, so a failure
  // wrongly treated as a cancel would show in the count.
  trader.with_client([](ExchangeClient& client) { client.order_tracker().add_open_order("a", PlaceOrderRequest{}, 9); });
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
  // A failed cancel does not give its nonce back. Two cancels per case use two nonces, so after
  // the fourth case the last nonce is kStartMs + 8.
  std::uint64_t nonce = kStartMs;
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    auto by_cloid = trader.cancel_order_by_cloid("BTC", "a");
    ASSERT_FALSE(by_cloid.has_value());
    EXPECT_EQ(by_cloid.error().to_string(), c.error);
    // One queued reply answers one request, so the same reply is queued again for the second
    // cancel.
    server.enqueue(c.reply);
    auto by_oid = trader.cancel_order("BTC", 9);
    ASSERT_FALSE(by_oid.has_value());
    EXPECT_EQ(by_oid.error().to_string(), c.error);
    nonce += 2;
    EXPECT_EQ(last_nonce(), nonce);
  }
  EXPECT_EQ(trader.open_order_count(), 1u);
  EXPECT_EQ(tracked_orders(), 1u);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace vaskor::hyperliquid::test
