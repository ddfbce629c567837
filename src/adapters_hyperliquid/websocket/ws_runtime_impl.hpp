// The I/O context behind WsRuntime; included only by the WebSocket translation units.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>

#include "adapters_hyperliquid/websocket/ws_runtime.hpp"

namespace vaskor::hyperliquid {

namespace detail {

struct WsStopState {
  std::mutex mutex;
  bool requested = false;
  boost::asio::io_context* context = nullptr;  // the runtime it stops, while that lives
};

}  // namespace detail

struct WsRuntime::Impl {
  ~Impl();

  // Runs the context until it has no work left or is stopped; returns at once when a stop
  // was asked for before.
  void run();

  // One thread drives the context: the loop and its tasks interleave on it.
  boost::asio::io_context context{1};
  std::shared_ptr<detail::WsStopState> stop;
};

}  // namespace vaskor::hyperliquid
