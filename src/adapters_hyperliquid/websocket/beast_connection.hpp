// The Beast WebSocket stream behind WsConnection, for a plain or a TLS next layer. Each
// next layer is instantiated in a translation unit of its own to keep builds parallel.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/rate_policy.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "adapters_hyperliquid/websocket/ws_connection.hpp"
#include "adapters_hyperliquid/websocket/ws_connection_internal.hpp"
#include "adapters_hyperliquid/websocket/ws_url.hpp"

namespace vaskor::hyperliquid::ws {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// The TCP layer's rate policy, used only to see each write before it starts: Beast sends
// its close frame from inside a read, without telling its caller.
class WriteWatch {
 public:
  std::function<void()> before_write;

 private:
  friend class beast::rate_policy_access;
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  std::size_t available_read_bytes() const noexcept { return kAll; }
  std::size_t available_write_bytes() noexcept {
    if (before_write) before_write();
    return kAll;
  }
  void transfer_read_bytes(std::size_t) const noexcept {}
  void transfer_write_bytes(std::size_t) const noexcept {}
  void on_timer() const noexcept {}
};

using TcpLayer = beast::basic_stream<boost::asio::ip::tcp, boost::asio::any_io_executor, WriteWatch>;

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
      last_received_ = std::chrono::steady_clock::now();
      if (kind == websocket::frame_type::close) {
        close_received_ = true;
        return;
      }
      if (!observer_) return;
      if (kind == websocket::frame_type::ping) observer_(ControlFrame::Ping);
      else if (kind == websocket::frame_type::pong) observer_(ControlFrame::Pong);
    });
    // The client never closes on its own: a write on an open connection that is no longer
    // open is Beast's close frame, in answer to the server's or after a protocol error.
    beast::get_lowest_layer(ws_).rate_policy().before_write = [this] {
      if (opened_ && !ws_.is_open()) start_close_limit();
    };
  }

  WsStream<NextLayer>& stream() { return ws_; }

  // After the opening handshake the attempt's deadline no longer applies.
  void opened() {
    beast::get_lowest_layer(ws_).expires_never();
    opened_ = true;
    last_received_ = last_sent_ = std::chrono::steady_clock::now();
  }

  boost::asio::awaitable<ReadItem> read() override {
    buffer_.consume(buffer_.size());
    beast::error_code ec;
    co_await ws_.async_read(buffer_, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    close_limit_.cancel();
    if (!ec) last_received_ = std::chrono::steady_clock::now();
    // Once the server's close frame has arrived, the read ends with Close however the
    // closing handshake after it ends (over TLS the server often drops the connection
    // without its close_notify).
    if (ec == websocket::error::closed || (ec && close_received_)) co_return ReadItem{ReadItem::Kind::Close, {}};
    if (ec && abandon_reason_) co_return ReadItem{ReadItem::Kind::Error, *abandon_reason_};
    // The client's own close frame means Beast failed the connection; cutting the wait
    // for the server short leaves the socket's error in place of Beast's reason.
    if (ec && close_cut_short_)
      co_return ReadItem{ReadItem::Kind::Error, "protocol error; the server did not end the connection"};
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
    last_sent_ = std::chrono::steady_clock::now();
    co_return std::expected<void, std::string>{};
  }

  void close_socket() override { beast::get_lowest_layer(ws_).socket().close(ignored_); }

  void abandon(std::string reason) override {
    abandon_reason_ = std::move(reason);
    close_socket();
  }

  SteadyTime last_received() const override { return last_received_; }
  SteadyTime last_sent() const override { return last_sent_; }

 private:
  // Bounds the wait for the server to end the connection after the client's close frame.
  void start_close_limit() {
    if (close_limit_started_) return;
    close_limit_started_ = true;
    close_limit_.expires_after(kCloseHandshakeLimit);
    close_limit_.async_wait([self = this->weak_from_this()](const beast::error_code& ec) {
      if (auto alive = self.lock(); alive && !ec) {
        alive->close_cut_short_ = true;
        alive->close_socket();
      }
    });
  }

  WsStream<NextLayer> ws_;
  ControlObserver observer_;
  beast::flat_buffer buffer_;
  beast::error_code ignored_;
  boost::asio::steady_timer close_limit_;
  bool opened_ = false;
  bool close_received_ = false;
  bool close_limit_started_ = false;
  bool close_cut_short_ = false;
  std::optional<std::string> abandon_reason_;
  SteadyTime last_received_{};
  SteadyTime last_sent_{};
};

// The opening handshake on a connected stream, within what is left of the attempt's time.
template <class NextLayer>
boost::asio::awaitable<ConnectOutcome> finish_handshake(std::shared_ptr<BeastConnection<NextLayer>> connection,
                                                       const WsUrl& url, const ConnectDeadline& deadline) {
  beast::error_code ec;
  websocket::response_type response;
  co_await connection->stream().async_handshake(response, url.host_header, url.target,
                                                boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  if (ec == beast::error::timeout) co_return std::unexpected(deadline.expired_text());
  if (ec == websocket::error::upgrade_declined)
    co_return std::unexpected("WebSocket handshake declined: HTTP " + std::to_string(response.result_int()));
  if (ec) co_return std::unexpected("WebSocket handshake failed: " + ec.message());
  connection->opened();
  co_return std::shared_ptr<WsConnection>(std::move(connection));
}

}  // namespace vaskor::hyperliquid::ws
