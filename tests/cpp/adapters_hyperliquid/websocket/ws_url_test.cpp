/*
 * Checks how parse_ws_url splits a WebSocket URL into the parts needed to connect, and the reason
 * text it gives for each kind of URL it refuses. A separate table checks the UTF-8 validator on
 * well-formed and malformed byte sequences.
 */
#include "adapters_hyperliquid/websocket/ws_url.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core_types/utf8.hpp"

namespace vaskor::hyperliquid {
namespace {

// Without a port, wss gives 443 and ws gives 80. The scheme ignores case but the host keeps its
// own. A fragment is dropped, and a target without a path gets a leading slash, so ?q becomes /?q.
// IPv6 brackets are removed from `host` but stay in `host_header`, which also carries the port in
// the rows with 8080 and 9000.
TEST(WsUrl, ReadsSchemeHostPortAndTarget) {
  const struct {
    const char* url;
    bool secure;
    const char* host;
    std::uint16_t port;
    const char* target;
    const char* host_header;
    bool ip;
  } cases[] = {
      {"wss://api.hyperliquid.xyz/ws", true, "api.hyperliquid.xyz", 443, "/ws", "api.hyperliquid.xyz", false},
      {"ws://127.0.0.1:8080/ws?x=1#frag", false, "127.0.0.1", 8080, "/ws?x=1", "127.0.0.1:8080", true},
      {"WSS://Example.com", true, "Example.com", 443, "/", "Example.com", false},
      {"ws://[::1]:9000", false, "::1", 9000, "/", "[::1]:9000", true},
      {"ws://host?q", false, "host", 80, "/?q", "host", false},
  };
  for (const auto& c : cases) {
    auto url = parse_ws_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error();
    EXPECT_EQ(url->secure, c.secure) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
    EXPECT_EQ(url->host_header, c.host_header) << c.url;
    EXPECT_EQ(url->host_is_ip, c.ip) << c.url;
  }
}

// A colon with nothing after it is an invalid port, not a request for the default, and 99999 is
// beyond the 16-bit limit of 65535.
TEST(WsUrl, RefusesWhatCannotBeConnectedTo) {
  const struct {
    const char* url;
    const char* reason;
  } cases[] = {
      {"https://api.hyperliquid.xyz/ws", "unsupported URL scheme: https"},
      {"api.hyperliquid.xyz/ws", "relative URL without a base"},
      {"ws:///ws", "empty host"},
      {"ws://host:99999/", "invalid port"},
      {"ws://host:/", "invalid port"},
      {"ws://host:8a/", "invalid port"},
      {"ws://user:pw@host/", "credentials in the URL are not supported"},
      {"ws://[::1/", "invalid IPv6 address"},
      {"ws://[nothost]/", "invalid IPv6 address"},
      {"ws://a b/", "invalid host"},
      {"ws://host/a b", "invalid character in path"},
  };
  for (const auto& c : cases) {
    auto url = parse_ws_url(c.url);
    ASSERT_FALSE(url.has_value()) << c.url;
    EXPECT_EQ(url.error(), c.reason) << c.url;
  }
}

// The refused bytes, worked out: C0 AF would spell U+002F in two bytes where one is enough, ED A0
// 80 is U+D800, F4 90 80 80 is U+110000, and 28 lies outside the continuation range 80 to BF.
TEST(Utf8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // truncated at the end
      {"\xE2\x28\xA1", false},      // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace vaskor::hyperliquid
