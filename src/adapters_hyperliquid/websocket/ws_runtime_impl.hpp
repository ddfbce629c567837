// The I/O context behind WsRuntime; included only by the WebSocket translation units.
#pragma once

#include <boost/asio/io_context.hpp>

#include "adapters_hyperliquid/websocket/ws_runtime.hpp"

namespace vaskor::hyperliquid {

struct WsRuntime::Impl {
  // One thread drives the context: the loop and its tasks interleave on it.
  boost::asio::io_context context{1};
};

}  // namespace vaskor::hyperliquid
