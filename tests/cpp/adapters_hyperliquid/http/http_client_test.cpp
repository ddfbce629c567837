#include "adapters_hyperliquid/http/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core_types/utf8.hpp"
#include "support/mock_http_server.hpp"

namespace vaskor::hyperliquid {
namespace {

using namespace std::chrono_literals;

constexpr HttpTimeouts kTimeouts{10s, 60s};

TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(HttpClient, LossyUtf8ReplacesEachInvalidSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                       // truncated three-byte sequence: one replacement
      {"\xE2\x82" "A", r + "A"},
      {"\xED\xA0\x80", r + r + r},           // surrogate: lead refused at its second byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", r + r},                   // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.in), c.out);
}

TEST(HttpClient, UnusableUrlsFailBeforeSending) {
  HttpClient client(kTimeouts);
  for (const char* url : {"not a url", "http://", "/info", "ftp://127.0.0.1:1/info", "file:///etc/hostname",
                          "ws://127.0.0.1:1/info"}) {
    const auto result = client.post_json(url, "{}", Delivery::RetryStaleConnection);
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error(), "builder error");
  }
}

TEST(HttpClient, RefusedConnectionNamesTheUrl) {
  HttpClient client(kTimeouts);
  // Port 1 on loopback refuses connections.
  const auto result = client.post_json("http://127.0.0.1:1/info", "{}", Delivery::RetryStaleConnection);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "error sending request for url (http://127.0.0.1:1/info)");
}

TEST(HttpClient, RedirectOutcomes) {
  const std::string targets[] = {"http://127.0.0.1:1/elsewhere", "ftp://127.0.0.1:1/elsewhere"};
  for (const auto& target : targets) {
    testing::MockHttpServer server;
    server.enqueue({302, "", "Found", false, "Location: " + target + "\r\n"});
    HttpClient client(kTimeouts);
    const std::string url = server.base_url() + "/info";
    const auto result = client.post_json(url, "{}", Delivery::RetryStaleConnection);
    ASSERT_FALSE(result.has_value()) << target;
    EXPECT_EQ(result.error(), "error following redirect for url (" + url + ")") << target;
  }
  // A redirect status without a target is the answer itself.
  {
    testing::MockHttpServer server;
    server.enqueue({300, "0123456789", "Multiple Choices", true});
    HttpClient client(kTimeouts);
    const auto result = client.post_json(server.base_url() + "/info", "{}", Delivery::RetryStaleConnection);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 300);
    EXPECT_FALSE(result->body_complete);
  }
  // A redirect that can be followed ends at its target's reply, for a request that must
  // go out at most once too: the server asked for it elsewhere.
  for (const Delivery delivery : {Delivery::RetryStaleConnection, Delivery::AtMostOnce}) {
    testing::MockHttpServer server;
    server.enqueue({307, "", "Temporary Redirect", false, "Location: /moved\r\n"});
    server.enqueue({200, "[]"});
    HttpClient client(kTimeouts);
    const auto result = client.post_json(server.base_url() + "/info", R"({"type":"meta"})", delivery);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "[]");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/moved");
    EXPECT_EQ(requests[1].body, R"({"type":"meta"})");
  }
}

// The server reads the second request on the kept connection and closes it unanswered.
// libcurl would send it again on a new connection; only a query may be.
TEST(HttpClient, DeadReusedConnectionResendsOnlyWhenAllowed) {
  for (const Delivery delivery : {Delivery::RetryStaleConnection, Delivery::AtMostOnce}) {
    const bool may_resend = delivery == Delivery::RetryStaleConnection;
    testing::MockHttpServer server;
    server.enqueue(testing::MockReply::kept_alive("[0]"));
    server.enqueue(testing::MockReply::close_unanswered());
    server.enqueue({200, "[1]"});
    HttpClient client(kTimeouts);
    const std::string url = server.base_url() + "/exchange";
    ASSERT_TRUE(client.post_json(url, "first", delivery).has_value());
    const auto result = client.post_json(url, "second", delivery);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), may_resend ? 3u : 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);  // the close hit a reused connection
    EXPECT_EQ(requests[1].body, "second");
    if (may_resend) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->body, "[1]");
      EXPECT_EQ(requests[2].body, "second");
      EXPECT_NE(requests[2].connection, requests[1].connection);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), "error sending request for url (" + url + ")");
      // The client stays usable: the next request goes out on a new connection.
      const auto next = client.post_json(url, "third", delivery);
      ASSERT_TRUE(next.has_value()) << next.error();
      EXPECT_EQ(next->body, "[1]");
      EXPECT_GT(server.requests().back().connection, requests[1].connection);
    }
  }
}

// A server that accepts and then never finishes answering. Over plain HTTP the request
// limit ends the wait, also once the status line and part of the body have arrived; over
// TLS the handshake never completes and the connect limit ends it. The other limit stays
// at a minute, so returning at all shows which one fired.
TEST(HttpClient, SilentServerIsBoundedByTheTimeOuts) {
  struct Case {
    const char* name;
    const char* scheme;
    testing::MockReply reply;
    HttpTimeouts timeouts;
    std::size_t requests_seen;
  };
  const Case cases[] = {
      {"no reply", "http", testing::MockReply::silent(), {60s, 200ms}, 1},
      {"half a body", "http", testing::MockReply::stalled_body("[1,2,3,4]"), {60s, 200ms}, 1},
      {"no TLS handshake", "https", testing::MockReply::silent(), {200ms, 60s}, 0},
  };
  for (const auto& c : cases) {
    testing::MockHttpServer server;
    server.enqueue(c.reply);
    HttpClient client(c.timeouts);
    const std::string url = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/exchange";
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.post_json(url, "{}", Delivery::AtMostOnce);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), "error sending request for url (" + url + "): operation timed out") << c.name;
    EXPECT_LT(waited, 10s) << c.name;
    EXPECT_EQ(server.requests().size(), c.requests_seen) << c.name;
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid
