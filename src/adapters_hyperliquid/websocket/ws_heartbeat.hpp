// Keeps a live connection open and notices a dead one. The exchange drops a connection on
// which the client has been silent for a minute, and a peer that vanished without a FIN
// leaves a read waiting for ever; a ping text and a bound on the silence after it cover both.
#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>

#include "adapters_hyperliquid/websocket/outgoing_channel.hpp"
#include "adapters_hyperliquid/websocket/ws_connection.hpp"

namespace vaskor::hyperliquid::ws {

// The client's ping; the exchange answers {"channel":"pong"}.
inline constexpr const char* kPingText = R"({"method":"ping"})";

struct HeartbeatTimes {
  std::chrono::milliseconds interval;      // nothing sent for this long: queue a ping
  std::chrono::milliseconds pong_timeout;  // nothing received for this long after it: dead
};

// Stops the heartbeat task of one connection; the task ends at its next wake-up.
class HeartbeatHandle {
 public:
  virtual ~HeartbeatHandle() = default;
  virtual void stop() = 0;
};

// Starts the task beside the connection's reader and writer. The ping goes through
// `sender`, so the connection's one writer sends it; a dead connection is abandoned, which
// ends its read with an error.
std::shared_ptr<HeartbeatHandle> start_heartbeat(const boost::asio::any_io_executor& executor,
                                                 std::shared_ptr<WsConnection> connection, OutgoingSender sender,
                                                 HeartbeatTimes times);

}  // namespace vaskor::hyperliquid::ws
