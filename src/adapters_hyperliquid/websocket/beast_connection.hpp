// The Beast WebSocket stream behind WsConnection, for a plain or a TLS next layer. Each
// next layer is instantiated in a translation unit of its own to keep builds parallel.
#pragma once

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <string>
#include <utility>

#include "adapters_hyperliquid/websocket/ws_connection.hpp"
#include "adapters_hyperliquid/websocket/ws_connection_internal.hpp"
#include "adapters_hyperliquid/websocket/ws_url.hpp"

namespace vaskor::hyperliquid::ws {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// Compression is never negotiated, so the stream is built without permessage-deflate.
template <class NextLayer>
using WsStream = websocket::stream<NextLayer, false>;

template <class NextLayer>
class BeastConnection final : public WsConnection,
                              public std::enable_shared_from_this<BeastConnection<NextLayer>> {
 public:
  template <class... Args>
  explicit BeastConnection(ControlObserver observer, Args&&... args)
      : ws_(std::forward<Args>(args)...), observer_(std::move(observer)), close_limit_(ws_.get_executor()) {
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) {
        on_close_frame();
        return;
      }
      if (!observer_) return;
      if (kind == websocket::frame_type::ping) observer_(ControlFrame::Ping);
      else if (kind == websocket::frame_type::pong) observer_(ControlFrame::Pong);
    });
  }

  WsStream<NextLayer>& stream() { return ws_; }

  boost::asio::awaitable<ReadItem> read() override {
    buffer_.consume(buffer_.size());
    beast::error_code ec;
    co_await ws_.async_read(buffer_, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    close_limit_.cancel();
    // Once the server's close frame has arrived, the read ends with Close however the
    // closing handshake after it ends (over TLS the server often drops the connection
    // without its close_notify).
    if (ec == websocket::error::closed || (ec && close_received_)) co_return ReadItem{ReadItem::Kind::Close, {}};
    if (is_end_of_stream(ec)) co_return ReadItem{ReadItem::Kind::End, {}};
    if (ec) co_return ReadItem{ReadItem::Kind::Error, ec.message()};
    ReadItem item{ws_.got_text() ? ReadItem::Kind::Text : ReadItem::Kind::Binary,
                  beast::buffers_to_string(buffer_.data())};
    buffer_.consume(buffer_.size());
    co_return item;
  }

  boost::asio::awaitable<std::expected<void, std::string>> write_text(std::string text) override {
    beast::error_code ec;
    ws_.text(true);
    co_await ws_.async_write(boost::asio::buffer(text), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(ec.message());
    co_return std::expected<void, std::string>{};
  }

  void close_socket() override { beast::get_lowest_layer(ws_).socket().close(ignored_); }

 private:
  // Bounds the wait for the server to end the connection after its close frame.
  void on_close_frame() {
    close_received_ = true;
    close_limit_.expires_after(kCloseHandshakeLimit);
    close_limit_.async_wait([self = this->weak_from_this()](const beast::error_code& ec) {
      if (auto alive = self.lock(); alive && !ec) alive->close_socket();
    });
  }

  WsStream<NextLayer> ws_;
  ControlObserver observer_;
  beast::flat_buffer buffer_;
  beast::error_code ignored_;
  boost::asio::steady_timer close_limit_;
  bool close_received_ = false;
};

// The opening handshake on a connected stream.
template <class NextLayer>
boost::asio::awaitable<ConnectOutcome> finish_handshake(std::shared_ptr<BeastConnection<NextLayer>> connection,
                                                       const WsUrl& url) {
  beast::error_code ec;
  websocket::response_type response;
  co_await connection->stream().async_handshake(response, url.host_header, url.target,
                                                boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  if (ec == websocket::error::upgrade_declined)
    co_return std::unexpected("WebSocket handshake declined: HTTP " + std::to_string(response.result_int()));
  if (ec) co_return std::unexpected("WebSocket handshake failed: " + ec.message());
  co_return std::shared_ptr<WsConnection>(std::move(connection));
}

}  // namespace vaskor::hyperliquid::ws
