// Signed actions against an exchange that drops or ignores them, redirects them or
// answers at length: every call writes its POST to the exchange path once and fails,
// never sends it again nor anywhere else.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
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

HyperliquidAdapterConfig config_for(const MockHttpServer& server) {
  return HyperliquidAdapterConfig::with_endpoints("ws://unused", server.base_url(), false);
}

// A trader that knows the asset BTC.
HyperliquidTrader btc_trader(const HyperliquidAdapterConfig& config) {
  auto made = HyperliquidTrader::create(config, kKey);
  EXPECT_TRUE(made.has_value());
  made->with_client([](ExchangeClient& client) { client.replace_asset_indices(std::vector<std::string>{"BTC"}); });
  return std::move(*made);
}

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
      auto config = config_for(server);
      config.http_request_timeout = 500ms;
      HyperliquidTrader trader = btc_trader(config);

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

// A redirect answer is the exchange's answer: it fails on its status, the action is not
// posted again, here or at the target.
TEST(ExchangeSendOnce, RedirectedActionsFailOnTheirStatus) {
  struct Redirect {
    int status;
    const char* reason;
  };
  const Redirect redirects[] = {{301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
                                {307, "Temporary Redirect"}, {308, "Permanent Redirect"}};
  for (const auto& redirect : redirects) {
    for (const bool elsewhere : {false, true}) {
      for (const auto& call : kCalls) {
        SCOPED_TRACE(std::string(call.name) + ", " + std::to_string(redirect.status) +
                     (elsewhere ? " to another server" : " to the same URL"));
        MockHttpServer server, other;
        HyperliquidTrader trader = btc_trader(config_for(server));
        const std::string target = (elsewhere ? other.base_url() : server.base_url()) + "/exchange";
        for (const auto& reply : call.query_replies) server.enqueue({200, reply});
        for (int i = 0; i < 3; ++i)
          server.enqueue({redirect.status, "moved", redirect.reason, false, "Location: " + target + "\r\n"});
        other.enqueue({200, R"({"status":"ok"})"});

        EXPECT_EQ(call.run(trader), "Request error: HTTP " + std::to_string(redirect.status) + " " +
                                        redirect.reason + ": moved");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), call.query_replies.size() + 1);
        EXPECT_EQ(requests.back().path, "/exchange");
        EXPECT_TRUE(other.requests().empty());
        EXPECT_EQ(trader.open_order_count(), 0u);
      }
    }
  }
}

// A reply over the limit stops being read: the call fails as a send failure that names
// the limit, after its one POST.
TEST(ExchangeSendOnce, OversizedReplyIsARequestError) {
  for (const auto& call : kCalls) {
    SCOPED_TRACE(call.name);
    MockHttpServer server;
    auto config = config_for(server);
    config.http_max_reply_bytes = 64;
    HyperliquidTrader trader = btc_trader(config);
    for (const auto& reply : call.query_replies) server.enqueue({200, reply});
    server.enqueue({200, R"({"status":"ok","response":{"type":"order","data":{"statuses":[]}}})"});
    EXPECT_EQ(call.run(trader), "Request error: error sending request for url (" + server.base_url() +
                                    "/exchange): reply larger than 64 bytes");
    EXPECT_EQ(server.requests().size(), call.query_replies.size() + 1);
    EXPECT_EQ(trader.open_order_count(), 0u);
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid::test
