#include "adapters_hyperliquid/websocket/ws_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "adapters_hyperliquid/log_targets.hpp"
#include "adapters_hyperliquid/websocket/outgoing_channel.hpp"
#include "adapters_hyperliquid/websocket/ws_connection.hpp"
#include "adapters_hyperliquid/websocket/ws_heartbeat.hpp"
#include "adapters_hyperliquid/websocket/ws_runtime_impl.hpp"
#include "core_types/log.hpp"
#include "core_types/utf8.hpp"

namespace vaskor::hyperliquid {
namespace {

namespace net = boost::asio;
using log::Level;

constexpr const char* kTarget = log_targets::kWebsocket;

// A millisecond count as a timer duration; counts beyond what the clock can add (about
// 292 years) wait as long as the clock allows.
std::chrono::milliseconds timer_duration(std::uint64_t ms) {
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1'000'000 / 2);
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms < kMax ? ms : kMax));
}

net::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  net::steady_timer timer(co_await net::this_coro::executor);
  timer.expires_after(duration);
  boost::system::error_code ignored;
  co_await timer.async_wait(net::redirect_error(net::use_awaitable, ignored));
}

// Tasks beside the loop: a failure inside one ends that task only.
void spawn_task(const net::any_io_executor& executor, net::awaitable<void> task) {
  net::co_spawn(executor, std::move(task), [](std::exception_ptr) {});
}

// Queues the texts once, after the delay; a text meeting a closed channel is dropped.
net::awaitable<void> send_subscriptions(std::vector<std::string> texts, ws::OutgoingSender sender) {
  co_await sleep_for(kSubscriptionDelay);
  for (auto& text : texts) sender.send(std::move(text));
}

// Writes each queued text as one text frame until the channel ends, the loop aborts the
// task, or a send fails.
net::awaitable<void> forward_outgoing_messages(std::shared_ptr<ws::WsConnection> connection,
                                               ws::OutgoingReceiver receiver) {
  while (auto text = co_await receiver.receive()) {
    auto sent = co_await connection->write_text(std::move(*text));
    if (!sent) {
      // After an abort the loop has dropped the socket on purpose; that is no failure.
      if (!receiver.aborted()) VASKOR_LOG(Level::Error, kTarget, "Failed to send WebSocket message: " + sent.error());
      co_return;
    }
  }
}

// Hands every message of one connection to the handler until a close frame, a read
// error or the end of the stream.
net::awaitable<void> read_until_end(ws::WsConnection& connection, const WsMessageHandler& handler) {
  for (;;) {
    ws::ReadItem item = co_await connection.read();
    switch (item.kind) {
      case ws::ReadItem::Kind::Text:
        VASKOR_LOG(Level::Debug, kTarget, "Received WebSocket message: " + item.payload);
        handler.on_message(std::move(item.payload));
        break;
      case ws::ReadItem::Kind::Binary:
        if (utf8::is_valid(item.payload)) handler.on_message(std::move(item.payload));
        break;
      case ws::ReadItem::Kind::Close:
        VASKOR_LOG(Level::Info, kTarget, "WebSocket closed by server");
        co_return;
      case ws::ReadItem::Kind::Error:
        VASKOR_LOG(Level::Error, kTarget, "WebSocket error: " + item.payload);
        handler.on_error(std::move(item.payload));
        co_return;
      case ws::ReadItem::Kind::End:
        co_return;
    }
  }
}

void log_control_frame(ws::ControlFrame frame) {
  VASKOR_LOG(Level::Debug, kTarget, frame == ws::ControlFrame::Ping ? "Received ping" : "Received pong");
}

std::string reconnect_text(std::uint64_t delay_ms, std::uint64_t attempt) {
  return "Reconnecting in " + std::to_string(delay_ms) + "ms (attempt " + std::to_string(attempt) + ")";
}

net::awaitable<void> connection_loop(const HyperliquidAdapterConfig& config, const std::vector<std::string>& texts,
                                     const WsMessageHandler& handler) {
  const auto executor = co_await net::this_coro::executor;
  ws::OutgoingPair outgoing = ws::make_outgoing_channel(executor);
  spawn_task(executor, send_subscriptions(texts, outgoing.sender));
  ws::TlsContextCache tls;
  std::uint32_t attempts = 0;
  std::uint64_t delay_ms = config.reconnect_initial_delay_ms;
  const auto limit_reached = [&] {
    return config.max_reconnect_attempts.has_value() && attempts >= *config.max_reconnect_attempts;
  };

  for (;;) {
    VASKOR_LOG(Level::Info, kTarget, "Connecting to WebSocket: " + config.ws_url);
    auto opened = co_await ws::open_connection(config.ws_url, tls, &log_control_frame, config.ws_connect_timeout);
    if (!opened) {
      VASKOR_LOG(Level::Error, kTarget, "Failed to connect to WebSocket: " + opened.error());
      handler.on_error(std::move(opened.error()));
      if (attempts < std::numeric_limits<std::uint32_t>::max()) ++attempts;
      if (limit_reached()) {
        VASKOR_LOG(Level::Error, kTarget, "Max reconnection attempts reached");
        co_return;
      }
    } else {
      std::shared_ptr<ws::WsConnection> connection = std::move(*opened);
      VASKOR_LOG(Level::Info, kTarget, "WebSocket connected");
      attempts = 0;
      delay_ms = config.reconnect_initial_delay_ms;
      handler.on_connected();
      spawn_task(executor, forward_outgoing_messages(connection, std::move(*outgoing.receiver)));
      outgoing.receiver.reset();
      const auto heartbeat = ws::start_heartbeat(executor, connection, outgoing.sender,
                                                 {config.ws_heartbeat_interval, config.ws_pong_timeout});
      co_await read_until_end(*connection, handler);
      heartbeat->stop();
      // The writer stops at its next wait; dropping the socket ends a write in flight.
      outgoing.channel->abort();
      connection->close_socket();
      handler.on_disconnected();
      if (limit_reached()) {
        VASKOR_LOG(Level::Error, kTarget, "Max reconnection attempts reached");
        co_return;
      }
    }
    VASKOR_LOG(Level::Info, kTarget, reconnect_text(delay_ms, std::uint64_t{attempts} + 1));
    co_await sleep_for(timer_duration(delay_ms));
    delay_ms = next_reconnect_delay(delay_ms, config.reconnect_backoff_multiplier, config.reconnect_max_delay_ms);
    // A fresh channel for the next connection, subscribed like the first one.
    outgoing = ws::make_outgoing_channel(executor);
    for (const auto& text : texts) outgoing.sender.send(text);
  }
}

}  // namespace

std::uint64_t next_reconnect_delay(std::uint64_t delay_ms, double multiplier, std::uint64_t max_delay_ms) {
  const double product = static_cast<double>(delay_ms) * multiplier;
  std::uint64_t next = 0;
  if (product >= 18446744073709551616.0) next = std::numeric_limits<std::uint64_t>::max();
  else if (product > 0.0) next = static_cast<std::uint64_t>(product);  // NaN and negatives stay 0
  return next < max_delay_ms ? next : max_delay_ms;
}

HyperliquidWsClient::HyperliquidWsClient(HyperliquidAdapterConfig config, std::vector<std::string> subscription_texts)
    : config_(std::move(config)), subscription_texts_(std::move(subscription_texts)) {}

std::expected<void, HyperliquidError> HyperliquidWsClient::run(WsRuntime runtime, const WsMessageHandler& handler) && {
  net::io_context& context = runtime.impl().context;
  std::exception_ptr failure;
  try {
    context.restart();
    net::co_spawn(context, connection_loop(config_, subscription_texts_, handler),
                  [&](std::exception_ptr error) {
                    failure = error;
                    // Tasks still waiting (the subscription timer, an aborted writer) are
                    // released with the runtime.
                    context.stop();
                  });
    runtime.impl().run();  // returns early when the runtime's stop source asks
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::unexpected(HyperliquidError::websocket(e.what()));
  } catch (...) {
    return std::unexpected(HyperliquidError::websocket("unknown failure"));
  }
}

std::expected<void, HyperliquidError> run_market_data_stream(WsRuntime runtime, HyperliquidAdapterConfig config,
                                                             const std::vector<WsSubscription>& subscriptions,
                                                             MarketDataHandler::Callback callback) {
  std::vector<std::string> texts;
  texts.reserve(subscriptions.size());
  for (const auto& subscription : subscriptions) texts.push_back(subscription.to_message());
  const MarketDataHandler handler(std::move(callback));
  return HyperliquidWsClient(std::move(config), std::move(texts)).run(std::move(runtime), handler);
}

}  // namespace vaskor::hyperliquid
