#include "adapters_hyperliquid/websocket/ws_connection.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "adapters_hyperliquid/websocket/ws_connection_internal.hpp"

namespace vaskor::hyperliquid::ws {

namespace net = boost::asio;

bool is_end_of_stream(const boost::system::error_code& ec) {
  // For TLS the peer may also end without its close_notify alert.
  return ec == net::error::eof || ec == net::ssl::error::stream_truncated;
}

std::string connect_error_text(const WsUrl& url, const std::string& reason) {
  return "failed to connect to " + url.host_header + ": " + reason;
}

net::awaitable<ConnectOutcome> open_connection(const std::string& url_text, TlsContextCache& tls,
                                               ControlObserver observer) {
  auto url = parse_ws_url(url_text);
  if (!url) co_return std::unexpected("URL error: " + url.error());
  boost::system::error_code ec;
  net::ip::tcp::resolver resolver(co_await net::this_coro::executor);
  const auto endpoints = co_await resolver.async_resolve(url->host, std::to_string(url->port),
                                                         net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return std::unexpected("failed to resolve " + url->host + ": " + ec.message());
  if (url->secure) co_return co_await open_tls_connection(*url, endpoints, tls, std::move(observer));
  co_return co_await open_plain_connection(*url, endpoints, std::move(observer));
}

}  // namespace vaskor::hyperliquid::ws
