// One WebSocket connection as the connection loop sees it: read the next message, send a
// text frame, drop the socket. Included only by the WebSocket translation units.
#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace vaskor::hyperliquid::ws {

// After a close frame, the server's or the one the client sends on a protocol error, the
// connection waits for the server to end the connection; a server that keeps it open
// longer than this loses it.
inline constexpr std::chrono::seconds kCloseHandshakeLimit{1};

using SteadyTime = std::chrono::steady_clock::time_point;

struct ReadItem {
  enum class Kind { Text, Binary, Close, Error, End };
  Kind kind = Kind::End;
  std::string payload;  // the message for Text and Binary, the error text for Error
};

enum class ControlFrame { Ping, Pong };

// Told of every ping and pong frame met while reading, in arrival order.
using ControlObserver = std::function<void(ControlFrame)>;

class WsConnection {
 public:
  virtual ~WsConnection() = default;
  // The next message. Pings are answered by the connection itself. A close frame gives
  // Close once the closing handshake is over (cut short after kCloseHandshakeLimit); the
  // peer ending the stream without one gives End.
  virtual boost::asio::awaitable<ReadItem> read() = 0;
  // Sends one text frame and waits until it is written; the error text on failure.
  virtual boost::asio::awaitable<std::expected<void, std::string>> write_text(std::string text) = 0;
  // Closes the socket at once, without a close frame; pending operations end with an error.
  virtual void close_socket() = 0;
  // Closes the socket at once; the pending or next read gives Error with `reason`.
  virtual void abandon(std::string reason) = 0;

  // When the last frame of any kind arrived, and the last text frame was written; both
  // start at the end of the opening handshake.
  virtual SteadyTime last_received() const = 0;
  virtual SteadyTime last_sent() const = 0;
};

// Built on first use and kept for the loop's life: the TLS settings of "wss" connections.
using TlsContextCache = std::shared_ptr<boost::asio::ssl::context>;

// Parses the URL, resolves the host, connects over TCP, adds TLS (peer and host name
// verified) for "wss", and completes the opening handshake, all within `limit`.
boost::asio::awaitable<std::expected<std::shared_ptr<WsConnection>, std::string>> open_connection(
    const std::string& url, TlsContextCache& tls, ControlObserver observer, std::chrono::milliseconds limit);

}  // namespace vaskor::hyperliquid::ws
