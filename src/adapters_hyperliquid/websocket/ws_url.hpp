// The parts of a "ws://" or "wss://" URL that opening a WebSocket connection needs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vaskor::hyperliquid {

struct WsUrl {
  bool secure = false;       // "wss"
  std::string host;          // without brackets for an IPv6 literal
  std::uint16_t port = 0;    // the explicit port, else 80 or 443
  std::string target;        // path and query, "/" when the URL has none
  std::string host_header;   // host, with ":port" when the port is explicit
  bool host_is_ip = false;   // an IPv4 or IPv6 literal (no SNI; checked as an address)
};

// Accepts "ws" and "wss" in any letter case, an optional user-free authority with a
// port, and any path and query; a fragment is dropped. Fails with a short reason.
std::expected<WsUrl, std::string> parse_ws_url(std::string_view url);

}  // namespace vaskor::hyperliquid
