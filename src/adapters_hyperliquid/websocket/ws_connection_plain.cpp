// Plain "ws" connections.
#include <boost/asio/this_coro.hpp>

#include "adapters_hyperliquid/websocket/beast_connection.hpp"
#include "adapters_hyperliquid/websocket/ws_connection_internal.hpp"

namespace vaskor::hyperliquid::ws {

namespace net = boost::asio;

net::awaitable<ConnectOutcome> open_plain_connection(const WsUrl& url, const Endpoints& endpoints,
                                                     ControlObserver observer, const ConnectDeadline& deadline) {
  using Connection = BeastConnection<TcpLayer>;
  // The connection takes the executor of the coroutine running here, so its handlers run where
  // this task runs.
  auto connection = std::make_shared<Connection>(std::move(observer), co_await net::this_coro::executor);
  auto& tcp = beast::get_lowest_layer(connection->stream());
  // Bounds the connect and every read and write of the opening handshake.
  tcp.expires_at(deadline.at);
  beast::error_code ec;
  // The resolved endpoints are tried in turn under the one deadline. A failure lands in ec instead
  // of being thrown, so it can leave as an error value.
  co_await tcp.async_connect(endpoints, net::redirect_error(net::use_awaitable, ec));
  // The stream's own timer reports its expiry as this one error. It is tested first, so that the
  // text names the time limit and not the host.
  if (ec == beast::error::timeout) co_return std::unexpected(deadline.expired_text());
  if (ec) co_return std::unexpected(connect_error_text(url, ec.message()));
  co_return co_await finish_handshake(std::move(connection), url, deadline);
}

}  // namespace vaskor::hyperliquid::ws
