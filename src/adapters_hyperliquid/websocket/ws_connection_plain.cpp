// Plain "ws" connections.
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "adapters_hyperliquid/websocket/beast_connection.hpp"
#include "adapters_hyperliquid/websocket/ws_connection_internal.hpp"

namespace vaskor::hyperliquid::ws {

namespace net = boost::asio;

net::awaitable<ConnectOutcome> open_plain_connection(const WsUrl& url, const Endpoints& endpoints,
                                                     ControlObserver observer) {
  using Connection = BeastConnection<beast::tcp_stream>;
  auto connection = std::make_shared<Connection>(std::move(observer), co_await net::this_coro::executor);
  beast::error_code ec;
  co_await beast::get_lowest_layer(connection->stream())
      .async_connect(endpoints, net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return std::unexpected(connect_error_text(url, ec.message()));
  co_return co_await finish_handshake(std::move(connection), url);
}

}  // namespace vaskor::hyperliquid::ws
