#include "adapters_hyperliquid/websocket/ws_url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace vaskor::hyperliquid {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_ip_literal(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms. Only the success of the
  // conversion matters here.
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::expected<WsUrl, std::string> parse_ws_url(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::unexpected(std::string("relative URL without a base"));
  const std::string scheme = lower(url.substr(0, colon));
  WsUrl parsed;
  if (scheme == "wss") {
    parsed.secure = true;
  } else if (scheme != "ws") {
    return std::unexpected("unsupported URL scheme: " + std::string(url.substr(0, colon)));
  }
  std::string_view rest = url.substr(colon + 3);
  // The fragment goes first, so a '/' or '?' inside it cannot be taken for the start of the
  // target. With no '#', find gives npos and the whole text stays.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  std::string_view target = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  // Only the authority is searched, so an '@' in the path or query is allowed.
  if (authority.find('@') != std::string_view::npos)
    return std::unexpected(std::string("credentials in the URL are not supported"));

  std::string_view host;
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string("invalid IPv6 address"));
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected(std::string("invalid port"));
      port_text = after.substr(1);
      if (port_text.empty()) return std::unexpected(std::string("invalid port"));
    }
  } else {
    // The last colon splits off the port. In "a:b:80" the host becomes "a:b", which the character
    // check below refuses, so an IPv6 address needs its brackets.
    const std::size_t port_colon = authority.rfind(':');
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) {
      port_text = authority.substr(port_colon + 1);
      if (port_text.empty()) return std::unexpected(std::string("invalid port"));
    }
  }
  if (host.empty()) return std::unexpected(std::string("empty host"));
  const bool bracketed = authority.front() == '[';
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '[' || c == ']' ||
        (c == ':' && !bracketed))
      return std::unexpected(std::string("invalid host"));
  }
  parsed.host = std::string(host);
  parsed.host_is_ip = is_ip_literal(parsed.host);
  if (bracketed && !parsed.host_is_ip) return std::unexpected(std::string("invalid IPv6 address"));

  if (!port_text.empty()) {
    unsigned value = 0;
    for (char c : port_text) {
      // Testing the value before each new digit keeps it at 655359 or less, so a long run of
      // digits cannot overflow. "65536" passes the loop and is caught by the check after it.
      if (c < '0' || c > '9' || value > 65535) return std::unexpected(std::string("invalid port"));
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::unexpected(std::string("invalid port"));
    parsed.port = static_cast<std::uint16_t>(value);
  } else {
    parsed.port = parsed.secure ? 443 : 80;
  }
  // Kept as written, with the brackets and any port, even one equal to the scheme's default.
  parsed.host_header = std::string(authority);
  for (char c : target) {
    // Spaces and control characters are refused because a space or line break would split an HTTP
    // request line.
    if (static_cast<unsigned char>(c) <= ' ') return std::unexpected(std::string("invalid character in path"));
  }
  parsed.target = target.empty() ? std::string("/") : std::string(target);
  // A query straight after the host still needs a path before it, so "?a=1" becomes "/?a=1".
  if (parsed.target.front() == '?') parsed.target.insert(parsed.target.begin(), '/');
  return parsed;
}

}  // namespace vaskor::hyperliquid
