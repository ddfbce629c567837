/*
 * Opens a connection in steps: the URL is parsed, the host resolved under a timer, and the
 * endpoints handed to the TLS or the plain opener. One deadline runs through the steps, and
 * failures handled here come back as error text instead of exceptions.
 */
#include "adapters_hyperliquid/websocket/ws_connection.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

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

// Names the limit of the whole attempt, not the time the failed step took.
std::string ConnectDeadline::expired_text() const {
  return "connection attempt timed out after " + std::to_string(limit.count()) + "ms";
}

net::awaitable<ConnectOutcome> open_connection(const std::string& url_text, TlsContextCache& tls,
                                               ControlObserver observer, std::chrono::milliseconds limit) {
  // A fixed point in time, so slow resolving shortens what is left: with a limit of 5000 ms and
  // 1200 ms spent here, the opener has 3800 ms.
  const ConnectDeadline deadline{std::chrono::steady_clock::now() + limit, limit};
  auto url = parse_ws_url(url_text);
  if (!url) co_return std::unexpected("URL error: " + url.error());
  const auto executor = co_await net::this_coro::executor;
  boost::system::error_code ec;
  // The timer only holds the resolver weakly: a late expiry after the attempt is over
  // finds nothing to cancel.
  auto resolver = std::make_shared<net::ip::tcp::resolver>(executor);
  net::steady_timer resolve_limit(executor, deadline.at);
  resolve_limit.async_wait([weak = std::weak_ptr(resolver)](const boost::system::error_code& wait_ec) {
    // Cancelling the timer also runs this handler, with an error set, and that must not cancel the
    // resolver.
    if (auto alive = weak.lock(); alive && !wait_ec) alive->cancel();
  });
  const auto endpoints = co_await resolver->async_resolve(url->host, std::to_string(url->port),
                                                          net::redirect_error(net::use_awaitable, ec));
  resolve_limit.cancel();
  // Has to come before the general test, which would report the expiry as a resolve failure. The
  // abort code alone does not prove a timeout, so the clock is asked too.
  if (ec == net::error::operation_aborted && deadline.passed()) co_return std::unexpected(deadline.expired_text());
  if (ec) co_return std::unexpected("failed to resolve " + url->host + ": " + ec.message());
  // Awaiting the opener here keeps url and endpoints alive in this coroutine until it has
  // finished.
  if (url->secure) co_return co_await open_tls_connection(*url, endpoints, tls, std::move(observer), deadline);
  co_return co_await open_plain_connection(*url, endpoints, std::move(observer), deadline);
}

}  // namespace vaskor::hyperliquid::ws
