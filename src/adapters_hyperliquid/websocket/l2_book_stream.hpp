// The L2-book stream's worker: a named thread with a runtime of its own that runs the
// market-data stream for one coin and sends every book it reads as an update over the
// stream channel, until its reader lets go of the stream.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/websocket/l2_book_channel.hpp"
#include "adapters_hyperliquid/websocket/message_handler.hpp"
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
// subscription for `coin` until the loop ends, at a set attempt limit or when `stop` asks.
void run_l2_book_stream(std::string coin, HyperliquidAdapterConfig config, L2BookSender sender,
                        const RuntimeFactory& make_runtime = &WsRuntime::create, WsStopSource stop = {});

// A running stream as its reader holds it: the receiving end of the channel, and the stop
// of the worker. Releasing it stops the worker, which drops its connection and ends soon
// after; nothing waits for it here.
class L2BookStream {
 public:
  L2BookStream(L2BookReceiver receiver, WsStopSource stop);
  L2BookStream(L2BookStream&&) noexcept = default;
  L2BookStream& operator=(L2BookStream&&) = delete;
  ~L2BookStream();

  L2BookReceiver& receiver() { return receiver_; }
  // Asks the worker to end; safe from any thread, and again.
  void stop() const { stop_.request_stop(); }

 private:
  L2BookReceiver receiver_;
  WsStopSource stop_;
};

// Starts the worker on a new thread named after the coin, or gives the reason no thread
// could be started (nothing is left running then). Every worker stays known until it has
// ended and been joined, by a later start or release of a stream, or by
// stop_all_l2_book_streams.
std::expected<L2BookStream, std::string> start_l2_book_stream(std::string coin, HyperliquidAdapterConfig config);

// Stops every worker still alive and waits until their threads have ended; later starts
// fail. For the end of the process, before what the workers use (TLS state, the log) goes.
void stop_all_l2_book_streams();

}  // namespace vaskor::hyperliquid
