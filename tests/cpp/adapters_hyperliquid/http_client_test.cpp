/*
 * Checks what the HTTP client gives back for good replies, redirects and unreachable targets, and
 * the helper texts it builds on. A post ends either in a reply with status, body and a
 * completeness flag, or in a plain error string whose wording is compared exactly. Replies for the
 * mock server are queued before the post that uses them and are handed out in queue order.
 */
#include "adapters_hyperliquid/http_client.hpp"

#include <gtest/gtest.h>

#include "core_types/utf8.hpp"
#include "support/mock_http_server.hpp"

namespace vaskor::hyperliquid {
namespace {

TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  // A code without a known reason phrase still yields the number plus a fixed placeholder.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(HttpClient, LossyUtf8ReplacesEachInvalidSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+FFFD, the replacement character, encoded in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements matters. E2 82 could still begin a valid character, so it counts as
  // one; C0 can start none, so it is replaced alone and the stray AF after it again. Splitting
  // "a\xFF" from "b" keeps the hex escape from taking in the b.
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
  // One client takes all the URLs, so a rejected one must leave it usable.
  HttpClient client;
  for (const char* url : {"not a url", "http://", "/info", "ftp://127.0.0.1:1/info", "file:///etc/hostname",
                          "ws://127.0.0.1:1/info"}) {
    const auto result = client.post_json(url, "{}");
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error(), "builder error");
  }
}

TEST(HttpClient, RefusedConnectionNamesTheUrl) {
  HttpClient client;
  // Port 1 on loopback refuses connections.
  const auto result = client.post_json("http://127.0.0.1:1/info", "{}");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "error sending request for url (http://127.0.0.1:1/info)");
}

TEST(HttpClient, RedirectOutcomes) {
  // The first target refuses the connection, the second has a scheme the client does not send to;
  // both end in the same error.
  const std::string targets[] = {"http://127.0.0.1:1/elsewhere", "ftp://127.0.0.1:1/elsewhere"};
  for (const auto& target : targets) {
    testing::MockHttpServer server;
    server.enqueue({302, "", "Found", false, "Location: " + target + "\r\n"});
    HttpClient client;
    const std::string url = server.base_url() + "/info";
    const auto result = client.post_json(url, "{}");
    ASSERT_FALSE(result.has_value()) << target;
    // The error names the URL first posted to, not the redirect target.
    EXPECT_EQ(result.error(), "error following redirect for url (" + url + ")") << target;
  }
  // A redirect status without a target is the answer itself.
  {
    testing::MockHttpServer server;
    // The true flag breaks the body off. The client reports that through body_complete and still
    // returns the status.
    server.enqueue({300, "0123456789", "Multiple Choices", true});
    HttpClient client;
    const auto result = client.post_json(server.base_url() + "/info", "{}");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 300);
    EXPECT_FALSE(result->body_complete);
  }
  // A redirect that can be followed ends at its target's reply.
  testing::MockHttpServer server;
  // The relative target is resolved against the server's own address, so the second queued reply
  // answers it.
  server.enqueue({307, "", "Temporary Redirect", false, "Location: /moved\r\n"});
  server.enqueue({200, "[]"});
  HttpClient client;
  const auto result = client.post_json(server.base_url() + "/info", R"({"type":"meta"})");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "[]");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/moved");
  // A 307 keeps the method and body, so the JSON must be sent a second time.
  EXPECT_EQ(requests[1].body, R"({"type":"meta"})");
}

}  // namespace
}  // namespace vaskor::hyperliquid
