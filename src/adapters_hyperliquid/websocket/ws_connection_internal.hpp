// The two halves of open_connection: a plain and a TLS connection to resolved endpoints.
#pragma once

#include "adapters_hyperliquid/websocket/ws_connection.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "adapters_hyperliquid/websocket/ws_url.hpp"

namespace vaskor::hyperliquid::ws {

using Endpoints = boost::asio::ip::tcp::resolver::results_type;
using ConnectOutcome = std::expected<std::shared_ptr<WsConnection>, std::string>;

// The end of one connection attempt: every step of it stops there.
struct ConnectDeadline {
  SteadyTime at;
  std::chrono::milliseconds limit;

  bool passed() const { return std::chrono::steady_clock::now() >= at; }
  // "connection attempt timed out after {limit}ms"
  std::string expired_text() const;
};

boost::asio::awaitable<ConnectOutcome> open_plain_connection(const WsUrl& url, const Endpoints& endpoints,
                                                              ControlObserver observer,
                                                              const ConnectDeadline& deadline);
boost::asio::awaitable<ConnectOutcome> open_tls_connection(const WsUrl& url, const Endpoints& endpoints,
                                                            TlsContextCache& tls, ControlObserver observer,
                                                            const ConnectDeadline& deadline);

// True when a read error only means the peer ended the stream without a close frame.
bool is_end_of_stream(const boost::system::error_code& ec);

// "failed to connect to {host[:port]}: {reason}"
std::string connect_error_text(const WsUrl& url, const std::string& reason);

}  // namespace vaskor::hyperliquid::ws
