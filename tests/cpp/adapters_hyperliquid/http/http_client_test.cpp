#include "adapters_hyperliquid/http/http_client.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core_types/utf8.hpp"
#include "support/mock_http_server.hpp"
#include "support/scoped_env.hpp"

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

struct RedirectStatus {
  int status;
  const char* reason;
};
constexpr RedirectStatus kRedirectStatuses[] = {{301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
                                                {307, "Temporary Redirect"}, {308, "Permanent Redirect"}};

enum class Hop { Loop, Followed, Refused };

// Where a redirect points, seen from a request to "{home}/info". "localhost" and the
// https URL lead to the home server too, so a hop there would be counted.
struct RedirectTarget {
  const char* name;
  std::string (*location)(const testing::MockHttpServer& home, const testing::MockHttpServer& other);
  Hop query_hop;
};
const RedirectTarget kRedirectTargets[] = {
    {"same URL", [](const auto& home, const auto&) { return home.base_url() + "/info"; }, Hop::Loop},
    {"another path", [](const auto&, const auto&) { return std::string("/moved"); }, Hop::Followed},
    {"another path, absolute", [](const auto& home, const auto&) { return home.base_url() + "/moved"; },
     Hop::Followed},
    {"another port", [](const auto&, const auto& other) { return other.base_url() + "/info"; }, Hop::Refused},
    {"another host name",
     [](const auto& home, const auto&) { return "http://localhost:" + std::to_string(home.port()) + "/info"; },
     Hop::Refused},
    {"https",
     [](const auto& home, const auto&) { return "https://127.0.0.1:" + std::to_string(home.port()) + "/info"; },
     Hop::Refused},
    {"ftp", [](const auto& home, const auto&) { return "ftp://127.0.0.1:" + std::to_string(home.port()) + "/info"; },
     Hop::Refused},
};

// "POST /info {...}" for each request a server received.
std::vector<std::string> received(const testing::MockHttpServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests()) out.push_back(request.method + " " + request.path + " " + request.body);
  return out;
}

constexpr const char* kQuery = R"({"type":"meta"})";

// A query follows a redirect as the same POST, within its own origin only: a loop to the
// same URL ends at the sixth redirect, another path is asked once, and any other target
// is refused with nothing sent to it.
TEST(HttpClient, QueryRedirectsStayInTheirOrigin) {
  for (const auto& status : kRedirectStatuses) {
    for (const auto& target : kRedirectTargets) {
      SCOPED_TRACE(std::to_string(status.status) + " to " + target.name);
      testing::MockHttpServer home, other;
      const testing::MockReply redirect{status.status, "moved", status.reason, false,
                                        "Location: " + target.location(home, other) + "\r\n"};
      home.enqueue(redirect);
      for (int i = 0; target.query_hop == Hop::Loop && i < kMaxRedirects + 1; ++i) home.enqueue(redirect);
      home.enqueue({200, "[]"});
      other.enqueue({200, "[]"});
      HttpClient client(kTimeouts);
      const std::string url = home.base_url() + "/info";
      const auto result = client.post_json(url, kQuery, Delivery::RetryStaleConnection);

      const std::string asked = std::string("POST /info ") + kQuery;
      switch (target.query_hop) {
        case Hop::Loop:
          EXPECT_EQ(received(home), std::vector<std::string>(kMaxRedirects + 1, asked));
          break;
        case Hop::Followed:
          EXPECT_EQ(received(home), (std::vector<std::string>{asked, std::string("POST /moved ") + kQuery}));
          break;
        case Hop::Refused:
          EXPECT_EQ(received(home), std::vector<std::string>{asked});
          break;
      }
      EXPECT_TRUE(other.requests().empty());
      const std::string outcome = result ? std::to_string(result->status) + " " + result->body : result.error();
      const std::string refused = "error following redirect for url (" + url + ")";
      EXPECT_EQ(outcome, target.query_hop == Hop::Followed ? "200 []" : refused);
    }
  }
}

// A request sent at most once takes any redirect as its answer: one POST, nothing
// anywhere else, and the caller sees the 3xx status with its body.
TEST(HttpClient, SignedActionsNeverFollowARedirect) {
  for (const auto& status : kRedirectStatuses) {
    for (const auto& target : kRedirectTargets) {
      SCOPED_TRACE(std::to_string(status.status) + " to " + target.name);
      testing::MockHttpServer home, other;
      for (int i = 0; i < 3; ++i)
        home.enqueue({status.status, "moved", status.reason, false,
                      "Location: " + target.location(home, other) + "\r\n"});
      other.enqueue({200, "[]"});
      HttpClient client(kTimeouts);
      const auto result = client.post_json(home.base_url() + "/exchange", "signed", Delivery::AtMostOnce);
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->status, status.status);
      EXPECT_EQ(result->body, "moved");
      EXPECT_TRUE(result->body_complete);
      EXPECT_EQ(received(home), std::vector<std::string>{"POST /exchange signed"});
      EXPECT_TRUE(other.requests().empty());
    }
  }
}

TEST(HttpClient, QueryRedirectChainsEndAfterFiveHops) {
  for (const int hops : {kMaxRedirects, kMaxRedirects + 1}) {
    SCOPED_TRACE(hops);
    testing::MockHttpServer server;
    for (int i = 1; i <= hops; ++i)
      server.enqueue({307, "", "Temporary Redirect", false, "Location: /hop" + std::to_string(i) + "\r\n"});
    server.enqueue({200, "[]"});
    HttpClient client(kTimeouts);
    const std::string url = server.base_url() + "/info";
    const auto result = client.post_json(url, kQuery, Delivery::RetryStaleConnection);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(std::min(hops, kMaxRedirects) + 1));
    EXPECT_EQ(requests.back().path, "/hop" + std::to_string(std::min(hops, kMaxRedirects)));
    if (hops == kMaxRedirects) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->body, "[]");
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), "error following redirect for url (" + url + ")");
    }
  }
}

TEST(HttpClient, OtherRedirectAnswersAreReplies) {
  struct Case {
    const char* name;
    testing::MockReply reply;
  };
  const Case cases[] = {
      // No target to go to.
      {"301 without Location", {301, "gone", "Moved Permanently"}},
      // Statuses that name no single place to send the same request.
      {"300 with Location", {300, "choose", "Multiple Choices", false, "Location: /moved\r\n"}},
      {"304 with Location", {304, "", "Not Modified", false, "Location: /moved\r\n"}},
  };
  for (const auto& c : cases) {
    testing::MockHttpServer server;
    server.enqueue(c.reply);
    server.enqueue({200, "[]"});
    HttpClient client(kTimeouts);
    const auto result = client.post_json(server.base_url() + "/info", "{}", Delivery::RetryStaleConnection);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    EXPECT_EQ(result->status, c.reply.status) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
  }
  // A redirect answer cut short is still the answer when it has no target.
  testing::MockHttpServer server;
  server.enqueue({300, "0123456789", "Multiple Choices", true});
  HttpClient client(kTimeouts);
  const auto result = client.post_json(server.base_url() + "/info", "{}", Delivery::RetryStaleConnection);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->status, 300);
  EXPECT_FALSE(result->body_complete);
}

// A hop that gets no answer fails the query as a redirect that could not be followed.
TEST(HttpClient, RedirectTargetWithoutAnswer) {
  testing::MockHttpServer server;
  server.enqueue({307, "", "Temporary Redirect", false, "Location: /moved\r\n"});
  server.enqueue(testing::MockReply::close_unanswered());
  server.enqueue({200, "[]"});
  HttpClient client(kTimeouts);
  const std::string url = server.base_url() + "/info";
  const auto result = client.post_json(url, kQuery, Delivery::RetryStaleConnection);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "error following redirect for url (" + url + ")");
  EXPECT_EQ(server.requests().size(), 2u);
}

// A body up to the limit is read; one byte more fails the call, declared or chunked, and
// whatever the status.
TEST(HttpClient, RepliesAreBoundedBySize) {
  struct Case {
    int status;
    std::size_t size;
    bool chunked;
    Delivery delivery;
  };
  const Case cases[] = {
      {200, 1000, false, Delivery::RetryStaleConnection}, {200, 1000, true, Delivery::RetryStaleConnection},
      {200, 1001, false, Delivery::RetryStaleConnection}, {200, 1001, true, Delivery::RetryStaleConnection},
      {200, 50000, true, Delivery::AtMostOnce},          {500, 1001, false, Delivery::AtMostOnce},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + ", " + std::to_string(c.size) + (c.chunked ? " chunked" : ""));
    testing::MockHttpServer server;
    testing::MockReply reply{c.status, std::string(c.size, 'x'), c.status == 200 ? "OK" : "Internal Server Error"};
    reply.chunked = c.chunked;
    server.enqueue(reply);
    HttpClient client(kTimeouts, 1000);
    const std::string url = server.base_url() + "/info";
    const auto result = client.post_json(url, "{}", c.delivery);
    if (c.size <= 1000) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->body.size(), c.size);
      EXPECT_TRUE(result->body_complete);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), "error sending request for url (" + url + "): reply larger than 1000 bytes");
    }
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

const char* sent_as(Delivery delivery) { return delivery == Delivery::AtMostOnce ? "signed" : "query"; }

// Header lines are bounded like the body, in bytes and in fields: a flood before the blank
// line, or of trailers after the last chunk, stops the call at whichever bound it meets
// first, for a query as for a signed action, which still goes out once, and fails it with
// the same text. Lines within both bounds are read.
TEST(HttpClient, HeadersAndTrailersAreBounded) {
  constexpr std::size_t kFlood = std::size_t{64} << 20;
  // "a:b\r\n" meets the field bound first; 100-byte lines meet the byte bound first.
  const std::string kShort = "a:b";
  const std::string kLong = "x-filler: " + std::string(88, 'y');
  constexpr std::size_t kUnderBytes = std::size_t{200} << 10;  // 2048 long lines
  // The reply's own Content-Type, Connection and Transfer-Encoding are fields too.
  constexpr std::size_t kFieldsLeft = kMaxReplyHeaderFields - 3;
  constexpr std::size_t kAtFieldBound = kFieldsLeft * 5;  // short lines
  struct Case {
    const char* name;
    std::size_t header_flood;
    std::size_t trailer_flood;
    const std::string& line;
    bool refused;
  };
  const Case cases[] = {
      {"flood of short header lines", kFlood, 0, kShort, true},
      {"flood of short trailer lines", 0, kFlood, kShort, true},
      {"flood of long header lines", kFlood, 0, kLong, true},
      {"flood of long trailer lines", 0, kFlood, kLong, true},
      {"header bytes under the bound", kUnderBytes, 0, kLong, false},
      {"trailer bytes under the bound", 0, kUnderBytes, kLong, false},
      {"header fields at the bound", kAtFieldBound, 0, kShort, false},
      {"trailer fields at the bound", 0, kAtFieldBound, kShort, false},
      {"one header field past the bound", kAtFieldBound + 5, 0, kShort, true},
      {"one trailer field past the bound", 0, kAtFieldBound + 5, kShort, true},
  };
  for (const auto& c : cases) {
    for (const Delivery delivery : {Delivery::RetryStaleConnection, Delivery::AtMostOnce}) {
      SCOPED_TRACE(std::string(c.name) + ", " + sent_as(delivery));
      testing::MockHttpServer server;
      testing::MockReply reply{200, "[1]"};
      reply.chunked = true;
      reply.header_flood = c.header_flood;
      reply.trailer_flood = c.trailer_flood;
      reply.flood_line = c.line;
      server.enqueue(reply);
      server.enqueue({200, "[2]"});
      HttpClient client(kTimeouts);
      const std::string url = server.base_url() + "/exchange";
      const auto started = std::chrono::steady_clock::now();
      const auto result = client.post_json(url, "{}", delivery);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
      if (c.refused) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "error sending request for url (" + url + "): reply headers larger than " +
                                      std::to_string(kMaxReplyHeaderBytes) + " bytes");
      } else {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->body, "[1]");
        EXPECT_TRUE(result->body_complete);
      }
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

// Only a final status answers. Interim (1xx) answers and then a closed connection, or
// headers cut before their blank line, fail as a send; a final answer after interim ones
// is read as usual.
TEST(HttpClient, ARequestIsAnsweredOnlyByAFinalStatus) {
  struct Case {
    const char* name;
    std::string sent_first;
    bool then_answer;
  };
  const Case cases[] = {
      {"100 then close", "HTTP/1.1 100 Continue\r\n\r\n", false},
      {"100 and 103 then close", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n",
       false},
      {"headers cut", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", false},
      // libcurl itself calls this one complete.
      {"headers cut, no length", "HTTP/1.0 200 OK\r\nX: y\r\n", false},
      {"100 and 103 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n",
       true},
  };
  for (const auto& c : cases) {
    for (const Delivery delivery : {Delivery::RetryStaleConnection, Delivery::AtMostOnce}) {
      SCOPED_TRACE(std::string(c.name) + ", " + sent_as(delivery));
      testing::MockHttpServer server;
      testing::MockReply reply = c.then_answer ? testing::MockReply{200, "[1]"} : testing::MockReply::close_unanswered();
      reply.interim = c.sent_first;
      server.enqueue(reply);
      server.enqueue({200, "[2]"});
      HttpClient client(kTimeouts);
      const std::string url = server.base_url() + "/exchange";
      const auto result = client.post_json(url, "{}", delivery);
      if (c.then_answer) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "[1]");
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "error sending request for url (" + url + ")");
      }
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

// A request limit up to milliseconds::max() is a limit that long, not one that has
// already run out: the request goes out and is answered. A short request limit beside
// the longest connect limit still ends a silent wait.
TEST(HttpClient, TheLongestLimitsStillSend) {
  constexpr auto kLongest = std::chrono::milliseconds::max();
  for (const HttpTimeouts timeouts : {HttpTimeouts{10s, kLongest}, HttpTimeouts{kLongest, kLongest},
                                      HttpTimeouts{10s, std::chrono::milliseconds(10'000'000'000'000)}}) {
    SCOPED_TRACE(timeouts.request.count());
    testing::MockHttpServer server;
    server.enqueue({200, "[1]"});
    HttpClient client(timeouts);
    const auto result = client.post_json(server.base_url() + "/info", "{}", Delivery::AtMostOnce);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->body, "[1]");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  testing::MockHttpServer server;
  server.enqueue(testing::MockReply::silent());
  HttpClient client(HttpTimeouts{kLongest, 200ms});
  const std::string url = server.base_url() + "/info";
  const auto result = client.post_json(url, "{}", Delivery::RetryStaleConnection);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "error sending request for url (" + url + "): operation timed out");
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

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",   "NO_PROXY",    "REQUEST_METHOD"};

enum class Route { Direct, First, Second, Late };

std::string route_name(Route route) {
  switch (route) {
    case Route::Direct: return "direct";
    case Route::First: return "first proxy";
    case Route::Second: return "second proxy";
    case Route::Late: return "late proxy";
  }
  return "?";
}

// Local servers standing in for proxies: an http URL reaches one as an absolute-form
// POST, an https URL as a CONNECT, refused, so nothing goes further. "Late" is the proxy
// the environment names only after the client was built.
struct Proxies {
  testing::MockHttpServer first, second, late;

  // Where `send` went: the proxy that recorded a request, or none.
  Route route_of(const std::function<void()>& send) const {
    const std::size_t before[] = {first.requests().size(), second.requests().size(), late.requests().size()};
    send();
    if (first.requests().size() > before[0]) return Route::First;
    if (second.requests().size() > before[1]) return Route::Second;
    if (late.requests().size() > before[2]) return Route::Late;
    return Route::Direct;
  }
};

// A POST as libcurl sends it when nothing is set: it reads the environment itself.
void post_reading_the_environment(const std::string& url) {
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) {
    return size * count;
  });
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
}

// The client takes its proxy from the environment as it was when the client was built,
// by the rules libcurl itself applies at each transfer. Each case is also sent by a bare
// libcurl handle before the environment changes, so the two are seen to agree; then
// every proxy variable is pointed at a late proxy and the exceptions removed, which the
// client must not notice. An http URL leads to a live server, an https one to a closed
// port (so a direct https request fails at once).
TEST(HttpClient, ProxyIsTheOneTheEnvironmentNamedAtBuild) {
  struct Case {
    const char* name;
    const char* scheme;
    const char* host;
    // Values "1" and "2" stand for the first and the second proxy's URL.
    std::vector<std::pair<const char*, const char*>> variables;
    Route route;
  };
  const Case cases[] = {
      {"nothing set", "http", "127.0.0.1", {}, Route::Direct},
      {"http_proxy", "http", "127.0.0.1", {{"http_proxy", "1"}}, Route::First},
      {"HTTP_PROXY is never read", "http", "127.0.0.1", {{"HTTP_PROXY", "1"}}, Route::Direct},
      {"HTTP_PROXY is never read, all_proxy is", "http", "127.0.0.1", {{"HTTP_PROXY", "1"}, {"all_proxy", "2"}},
       Route::Second},
      {"REQUEST_METHOD changes nothing", "http", "127.0.0.1", {{"http_proxy", "1"}, {"REQUEST_METHOD", "GET"}},
       Route::First},
      {"https's variables are not http's", "http", "127.0.0.1", {{"https_proxy", "1"}, {"HTTPS_PROXY", "1"}},
       Route::Direct},
      {"ALL_PROXY", "http", "127.0.0.1", {{"ALL_PROXY", "1"}}, Route::First},
      {"https_proxy", "https", "127.0.0.1", {{"https_proxy", "1"}}, Route::First},
      {"HTTPS_PROXY", "https", "127.0.0.1", {{"HTTPS_PROXY", "1"}}, Route::First},
      {"lower case first", "https", "127.0.0.1", {{"https_proxy", "1"}, {"HTTPS_PROXY", "2"}}, Route::First},
      {"empty counts as unset", "https", "127.0.0.1", {{"https_proxy", ""}, {"HTTPS_PROXY", "2"}}, Route::Second},
      {"http's variable is not https's", "https", "127.0.0.1", {{"http_proxy", "1"}}, Route::Direct},
      {"all_proxy", "https", "127.0.0.1", {{"all_proxy", "1"}}, Route::First},
      {"all_proxy before ALL_PROXY", "https", "127.0.0.1", {{"ALL_PROXY", "2"}, {"all_proxy", "1"}}, Route::First},
      {"the scheme's before all_proxy", "https", "127.0.0.1", {{"all_proxy", "2"}, {"HTTPS_PROXY", "1"}},
       Route::First},
      {"no_proxy", "http", "127.0.0.1", {{"http_proxy", "1"}, {"no_proxy", "127.0.0.1"}}, Route::Direct},
      {"NO_PROXY", "https", "127.0.0.1", {{"https_proxy", "1"}, {"NO_PROXY", "127.0.0.1"}}, Route::Direct},
      {"no_proxy before NO_PROXY", "http", "127.0.0.1",
       {{"http_proxy", "1"}, {"no_proxy", "localhost"}, {"NO_PROXY", "127.0.0.1"}}, Route::First},
      {"no_proxy by name", "https", "localhost", {{"https_proxy", "1"}, {"no_proxy", "other,localhost"}},
       Route::Direct},
      {"no_proxy *", "https", "localhost", {{"all_proxy", "1"}, {"no_proxy", "*"}}, Route::Direct},
  };
  std::deque<testing::ScopedEnv> restore;  // the runner's own settings come back after
  for (const char* name : kProxyVariables) restore.emplace_back(name, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MockHttpServer target;
    Proxies proxies;
    const std::string url = std::string(c.scheme) + "://" + c.host + ":" +
                            (std::string_view(c.scheme) == "http" ? std::to_string(target.port()) : "1") + "/info";
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : c.variables) {
      const std::string text = std::string_view(value) == "1"   ? proxies.first.base_url()
                               : std::string_view(value) == "2" ? proxies.second.base_url()
                                                                : value;
      setenv(name, text.c_str(), 1);
    }
    HttpClient client(kTimeouts);
    EXPECT_EQ(route_name(proxies.route_of([&] { post_reading_the_environment(url); })), route_name(c.route))
        << "libcurl itself";
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      setenv(name, proxies.late.base_url().c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    EXPECT_EQ(route_name(proxies.route_of([&] { (void)client.post_json(url, "{}", Delivery::AtMostOnce); })),
              route_name(c.route))
        << "the client";
    EXPECT_EQ(target.requests().size(), std::string_view(c.scheme) == "http" && c.route == Route::Direct ? 2u : 0u);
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
