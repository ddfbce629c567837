// The two halves of open_connection: a plain and a TLS connection to resolved endpoints.
#pragma once

#include "adapters_hyperliquid/websocket/ws_connection.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "adapters_hyperliquid/websocket/ws_url.hpp"

namespace vaskor::hyperliquid::ws {

using Endpoints = boost::asio::ip::tcp::resolver::results_type;
using ConnectOutcome = std::expected<std::shared_ptr<WsConnection>, std::string>;

boost::asio::awaitable<ConnectOutcome> open_plain_connection(const WsUrl& url, const Endpoints& endpoints,
                                                              ControlObserver observer);
boost::asio::awaitable<ConnectOutcome> open_tls_connection(const WsUrl& url, const Endpoints& endpoints,
                                                            TlsContextCache& tls, ControlObserver observer);

// True when a read error only means the peer ended the stream without a close frame.
bool is_end_of_stream(const boost::system::error_code& ec);

// "failed to connect to {host[:port]}: {reason}"
std::string connect_error_text(const WsUrl& url, const std::string& reason);

}  // namespace vaskor::hyperliquid::ws
