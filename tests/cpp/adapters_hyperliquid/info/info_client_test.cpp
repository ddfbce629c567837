/*
 * Runs the info client end to end against a local server. A fetch posts a JSON body to the base
 * URL plus "/info" and returns the decoded reply, or an error that reads "Request error" when the
 * exchange failed and "Invalid response" when the body could not be decoded. Queued replies are
 * used in order, so the fetches in a test must follow the order of its enqueue calls. A candle
 * fetch may send several requests, moving its start on from the last candle received, and the
 * recorded bodies show which windows it asked for.
 */
#include "adapters_hyperliquid/info/info_client.hpp"

#include <gtest/gtest.h>

#include "support/mock_http_server.hpp"

namespace vaskor::hyperliquid {
namespace {

using testing::MockHttpServer;
using testing::MockReply;

// Builds a client from the server's address alone, so the server must stay alive while the client
// is in use. The suffix lands between the base URL and "/info".
HyperliquidInfoClient client_for(const MockHttpServer& server, std::string suffix = "") {
  return HyperliquidInfoClient(
      HyperliquidAdapterConfig::with_endpoints("ws://unused", server.base_url() + suffix, false),
      std::chrono::milliseconds(1));
}

// Makes one candle in which just the time t, in milliseconds, varies; the tests here look at times
// and counts, not prices.
std::string candle(std::uint64_t t) {
  return R"({"t":)" + std::to_string(t) + R"(,"o":"1","h":"2","l":"0.5","c":"1.5","v":"10","n":3})";
}

TEST(InfoClient, PostsCompactBodiesToTheInfoPath) {
  MockHttpServer server;
  server.enqueue({200, R"({"universe":[{"name":"BTC","szDecimals":5},{"name":"ETH","szDecimals":4}]})"});
  server.enqueue({200, R"({"universe":[]})"});
  auto client = client_for(server);
  auto meta = client.fetch_meta(std::nullopt);
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  ASSERT_EQ(meta->universe.size(), 2u);
  EXPECT_EQ(meta->universe[1].name, "ETH");
  // An empty dex is still a set value: it is sent as "dex":"", whereas nullopt leaves the key out.
  ASSERT_TRUE(client.fetch_meta(std::string()).has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/info");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, R"({"type":"meta"})");
  EXPECT_EQ(requests[1].body, R"({"type":"meta","dex":""})");
}

TEST(InfoClient, ReplyOutcomes) {
  // The seven replies below are consumed one per fetch, in this order: book, meta, spot, outcome,
  // perp metas twice, then spot again. Adding or moving a fetch shifts every later expectation.
  MockHttpServer server;
  server.enqueue({200, " null \n"});
  server.enqueue({200, R"({"error":"bad request"})"});
  server.enqueue({429, "slow down", "Too Many Requests"});
  server.enqueue({503, "0123456789", "Service Unavailable", true});
  server.enqueue({500, "bad \xFF byte", "Internal Server Error"});
  server.enqueue({200, "[]"});
  server.enqueue({200, R"({"tokens":[],"universe":[],"extra":{"x":[1,2]}})"});
  auto client = client_for(server);
  auto book = client.fetch_l2_book("BTC");
  ASSERT_TRUE(book.has_value());
  // There are two layers here: the fetch succeeded, and the null body, with the white space around
  // it, means there is no book.
  EXPECT_FALSE(book->has_value());
  // A 200 status is not enough. The error object has no "universe", so decoding fails, and the
  // text gives no detail of the cause.
  EXPECT_EQ(client.fetch_meta(std::nullopt).error().to_string(), "Invalid response: error decoding response body");
  EXPECT_EQ(client.fetch_spot_meta().error().to_string(), "Request error: HTTP 429 Too Many Requests: slow down");
  // The body broke off, so its ten bytes are left out of the message, which keeps its final ": "
  // with nothing after it.
  EXPECT_EQ(client.fetch_outcome_meta().error().to_string(), "Request error: HTTP 503 Service Unavailable: ");
  EXPECT_EQ(client.fetch_all_perp_metas().error().to_string(),
            "Request error: HTTP 500 Internal Server Error: bad \xEF\xBF\xBD byte");
  auto all = client.fetch_all_perp_metas();
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
  // The unknown "extra" key, with a nested value, is skipped.
  EXPECT_TRUE(client.fetch_spot_meta().has_value());
  EXPECT_EQ(server.requests()[0].body, R"({"type":"l2Book","coin":"BTC"})");
}

TEST(InfoClient, TrailingSlashAndUnusableUrls) {
  MockHttpServer server;
  server.enqueue({200, R"({"universe":[]})"});
  auto slashed = client_for(server, "/");
  ASSERT_TRUE(slashed.fetch_meta(std::nullopt).has_value());
  // The base URL and path are joined as they stand, so a trailing slash yields a double one.
  EXPECT_EQ(server.requests()[0].path, "//info");
  // Building a client with a bad URL succeeds; the failure shows up at the first fetch.
  HyperliquidInfoClient broken(HyperliquidAdapterConfig::with_endpoints("", "not a url", false));
  EXPECT_EQ(broken.fetch_meta(std::nullopt).error().to_string(), "Request error: builder error");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The settings' limits reach the HTTP client: a silent server ends in a request error
// that names the time-out, and a candle fetch stops at the window that timed out.
TEST(InfoClient, SilentServerTimesOutAsARequestError) {
  MockHttpServer server;
  // The first window is answered with a candle at 0, so the next request starts at 60000 and meets
  // the silent reply.
  server.enqueue({200, "[" + candle(0) + "]"});
  server.enqueue(MockReply::silent());
  auto config = HyperliquidAdapterConfig::with_endpoints("ws://unused", server.base_url(), false);
  config.http_request_timeout = std::chrono::milliseconds(500);
  HyperliquidInfoClient client(config, std::chrono::milliseconds(1));
  auto candles = client.fetch_candles("BTC", CandleInterval::M1, 0, 600000, std::nullopt);
  // The candle already received is not returned: a failure in a later window fails the whole
  // fetch.
  ASSERT_FALSE(candles.has_value());
  EXPECT_EQ(candles.error().to_string(),
            "Request error: error sending request for url (" + server.base_url() + "/info): operation timed out");
  // Two requests in total means that the timed-out window was not sent again.
  EXPECT_EQ(server.requests().size(), 2u);
}

// The settings' reply limit reaches the HTTP client.
TEST(InfoClient, ReplyOverTheLimitIsARequestError) {
  MockHttpServer server;
  server.enqueue({200, R"({"universe":[]})"});
  // One space makes this body 16 bytes against 15 for the reply before it. With the limit at 15, a
  // body of exactly that size passes and one byte more fails.
  server.enqueue({200, R"({"universe": []})"});
  auto config = HyperliquidAdapterConfig::with_endpoints("ws://unused", server.base_url(), false);
  config.http_max_reply_bytes = 15;
  HyperliquidInfoClient client(config, std::chrono::milliseconds(1));
  ASSERT_TRUE(client.fetch_meta(std::nullopt).has_value());
  const std::string url = server.base_url() + "/info";
  EXPECT_EQ(client.fetch_meta(std::nullopt).error().to_string(),
            "Request error: error sending request for url (" + url + "): reply larger than 15 bytes");
}

TEST(InfoClient, CandleWindowsFollowTheLastCandle) {
  MockHttpServer server;
  const std::uint64_t minute = 60000;
  // The first window stops short; the next starts one interval after its last candle.
  server.enqueue({200, "[" + candle(0) + "," + candle(minute) + "]"});
  server.enqueue({200, "[" + candle(2 * minute) + "]"});
  // An empty reply to a window that already reaches the end of the range finishes the fetch,
  // although the last candle lies well before that end.
  server.enqueue({200, "[]"});
  auto client = client_for(server);
  auto candles = client.fetch_candles("BTC", CandleInterval::M1, 0, 10 * minute, std::nullopt);
  ASSERT_TRUE(candles.has_value()) << candles.error().to_string();
  EXPECT_EQ(candles->size(), 3u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body,
            R"({"type":"candleSnapshot","req":{"coin":"BTC","interval":"1m","startTime":0,"endTime":600000}})");
  // The last candle was at 60000, so the next start is 60000 + 60000 = 120000. The end stays at
  // 600000, as the range is shorter than a full window.
  EXPECT_NE(requests[1].body.find(R"("startTime":120000,"endTime":600000)"), std::string::npos);
  EXPECT_NE(requests[2].body.find(R"("startTime":180000)"), std::string::npos);
}

TEST(InfoClient, CandleWindowsSpanFiveThousandIntervalsAndFailWhole) {
  MockHttpServer server;
  // A window covers 5000 intervals, here 18,000,000,000 ms, which does not fit in 32 bits.
  const std::uint64_t hour = 3600000, span = hour * 5000;
  // The last candle sits one hour before the window's end, so adding one interval puts the next
  // start exactly at span.
  server.enqueue({200, "[" + candle(span - hour) + "]"});
  server.enqueue({200, "[" + candle(2 * span - hour) + "]"});
  server.enqueue({502, "gateway", "Bad Gateway"});
  auto client = client_for(server);
  // The range ends 7 ms past the third window, so that request must stop at 3 * span and not at
  // the end of the range. Its failure also discards the candles of the first two windows.
  auto failed = client.fetch_candles("ETH", CandleInterval::H1, 0, 3 * span + 7, std::string("xyz"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "Request error: HTTP 502 Bad Gateway: gateway");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The closing brace in the expected text places dex inside "req", after the times.
  EXPECT_NE(requests[0].body.find(R"("endTime":)" + std::to_string(span) + R"(,"dex":"xyz"})"),
            std::string::npos);
  EXPECT_NE(requests[2].body.find(R"("startTime":)" + std::to_string(2 * span) + R"(,"endTime":)" + std::to_string(3 * span)), std::string::npos);
}

TEST(InfoClient, EmptyRangeSendsNothingAndStalledCursorEnds) {
  MockHttpServer server;
  auto client = client_for(server);
  // The start must lie before the end. Equal or reversed times give an empty success, not an
  // error.
  EXPECT_TRUE(client.fetch_candles("BTC", CandleInterval::D1, 5, 5, std::nullopt)->empty());
  EXPECT_TRUE(client.fetch_candles("BTC", CandleInterval::D1, 9, 5, std::nullopt)->empty());
  EXPECT_TRUE(server.requests().empty());
  // A reply whose last candle lies before the window would ask for it again forever.
  const std::uint64_t day = 86400000;
  // The last candle in reply order sets the cursor, not the newest one. Here that gives 0 + 1 day,
  // which is behind the start at day 5, so the fetch stops; going by the newest would give day 11
  // and a second request.
  server.enqueue({200, "[" + candle(10 * day) + "," + candle(0) + "]"});
  auto stalled = client.fetch_candles("BTC", CandleInterval::D1, 5 * day, 20 * day, std::nullopt);
  ASSERT_TRUE(stalled.has_value());
  // Both candles are kept, including the one from before the requested start.
  EXPECT_EQ(stalled->size(), 2u);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace vaskor::hyperliquid
