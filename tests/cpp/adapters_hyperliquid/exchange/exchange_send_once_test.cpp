// Signed actions against an exchange that drops or ignores them: every call writes its
// POST to the exchange path once and fails as a send failure, never sends it again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "trader_fixture.hpp"

namespace vaskor::hyperliquid::test {
namespace {

using namespace std::chrono_literals;
using testing::MockHttpServer;
using testing::MockReply;

template <class T>
std::string outcome(const ExchangeResult<T>& result) {
  return result ? "ok" : result.error().to_string();
}

struct ExchangeCall {
  const char* name;
  // Queries the call makes before its exchange POST, each with the reply to give.
  std::vector<std::string> query_replies;
  std::function<std::string(HyperliquidTrader&)> run;
};

const ExchangeCall kCalls[] = {
    {"place_limit_order", {},
     [](HyperliquidTrader& t) { return outcome(t.place_limit_order("BTC", true, 1.0, 100.0, false, false)); }},
    {"place_market_order", {R"({"BTC":"100"})"},
     [](HyperliquidTrader& t) { return outcome(t.place_market_order("BTC", true, 1.0, 50)); }},
    {"cancel_order", {}, [](HyperliquidTrader& t) { return outcome(t.cancel_order("BTC", 7)); }},
    {"cancel_order_by_cloid", {},
     [](HyperliquidTrader& t) { return outcome(t.cancel_order_by_cloid("BTC", "0000018bcfe56801")); }},
};

struct Fault {
  const char* name;
  MockReply reply;
  const char* text_after_url;
};

// The server closes the kept connection after reading the action, or keeps it and says
// nothing. A reply stays queued behind the fault, so a resend would be answered.
const Fault kFaults[] = {
    {"closed unanswered", MockReply::close_unanswered(), ")"},
    {"silent", MockReply::silent(), "): operation timed out"},
};

TEST(ExchangeSendOnce, EachSignedActionIsPostedOnce) {
  for (const auto& fault : kFaults) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string(call.name) + ", " + fault.name);
      MockHttpServer server;
      auto config = HyperliquidAdapterConfig::with_endpoints("ws://unused", server.base_url(), false);
      config.http_request_timeout = 500ms;
      auto made = HyperliquidTrader::create(config, kKey);
      ASSERT_TRUE(made.has_value());
      HyperliquidTrader& trader = *made;
      trader.with_client([](ExchangeClient& client) { client.replace_asset_indices(std::vector<std::string>{"BTC"}); });

      // A first query leaves a pooled connection behind, so the action goes out on a
      // reused one: the case in which the transport would send it again.
      server.enqueue(MockReply::kept_alive("[]"));
      for (const auto& reply : call.query_replies) server.enqueue(MockReply::kept_alive(reply));
      server.enqueue(fault.reply);
      server.enqueue({200, R"({"status":"ok"})"});
      ASSERT_EQ(outcome(trader.get_open_orders()), "ok");

      EXPECT_EQ(call.run(trader),
                "Request error: error sending request for url (" + server.base_url() + "/exchange" +
                    fault.text_after_url);
      const auto requests = server.requests();
      ASSERT_EQ(requests.size(), call.query_replies.size() + 2);
      for (const auto& request : requests) EXPECT_EQ(request.connection, 0);
      EXPECT_EQ(requests.back().path, "/exchange");
      EXPECT_EQ(trader.open_order_count(), 0u);
    }
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid::test
