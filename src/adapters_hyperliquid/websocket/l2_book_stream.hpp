// The L2-book stream's worker: a named, detached thread with a runtime of its own that
// runs the market-data stream for one coin and sends every book it reads as an update
// over the stream channel.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/message_handler.hpp"
#include "adapters_hyperliquid/websocket/l2_book_channel.hpp"
#include "adapters_hyperliquid/websocket/ws_runtime.hpp"

namespace vaskor::hyperliquid {

// "vaskor-hl-l2-{coin}"
std::string l2_book_thread_name(std::string_view coin);

// Turns every L2-book message into an update sent over `sender`; other channels are
// dropped, and so is an update once the receiver is gone. The book's coin is not checked.
MarketDataHandler::Callback l2_book_stream_callback(L2BookSender sender);

using RuntimeFactory = std::function<std::expected<WsRuntime, std::string>()>;

// The worker's body: makes the runtime (reporting "Failed to create runtime for {}: {}"
// as an Error item when it cannot) and runs the stream with the one "l2Book"
// subscription for `coin` until the loop ends, which needs an attempt limit.
void run_l2_book_stream(std::string coin, HyperliquidAdapterConfig config, L2BookSender sender,
                        const RuntimeFactory& make_runtime = &WsRuntime::create);

// Starts the worker on a new detached thread named after the coin and gives the
// receiving end of its channel, or the reason no thread could be started (nothing is
// left running then).
std::expected<L2BookReceiver, std::string> start_l2_book_stream(std::string coin, HyperliquidAdapterConfig config);

}  // namespace vaskor::hyperliquid
