/*
 * Pings a connection that has been quiet for the interval and abandons it when nothing arrives in
 * the time allowed after the ping. The spawned task and the returned handle share one timer and
 * one flag: stop() sets the flag and cancels the timer, and the task reads the flag after each
 * sleep. Neither is locked, so stop() must not run at the same time as the task.
 */
#include "adapters_hyperliquid/websocket/ws_heartbeat.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <string>

#include "adapters_hyperliquid/log_targets.hpp"
#include "core_types/log.hpp"

namespace vaskor::hyperliquid::ws {
namespace {

namespace net = boost::asio;
using log::Level;

constexpr const char* kTarget = log_targets::kWebsocket;

class Heartbeat final : public HeartbeatHandle {
 public:
  explicit Heartbeat(const net::any_io_executor& executor) : timer_(executor) {}

  void stop() override {
    stopped_ = true;
    timer_.cancel();
  }

  // False once stopped.
  net::awaitable<bool> sleep_until(SteadyTime when) {
    // A stop made while the task was not waiting had no wait to cancel, so without this test the
    // timer would be armed again.
    if (stopped_) co_return false;
    timer_.expires_at(when);
    boost::system::error_code ignored;
    // Expiry and cancellation both resume here, and the flag tells them apart, not the error code.
    co_await timer_.async_wait(net::redirect_error(net::use_awaitable, ignored));
    co_return !stopped_;
  }

 private:
  net::steady_timer timer_;
  bool stopped_ = false;
};

net::awaitable<void> keep_alive(std::shared_ptr<Heartbeat> heartbeat, std::shared_ptr<WsConnection> connection,
                                OutgoingSender sender, HeartbeatTimes times) {
  // Before the first ping, only what the connection itself sent counts.
  SteadyTime last_ping = SteadyTime::min();
  for (;;) {
    const auto quiet_since = [&] { return std::max(connection->last_sent(), last_ping); };
    if (!co_await heartbeat->sleep_until(quiet_since() + times.interval)) co_return;
    const SteadyTime now = std::chrono::steady_clock::now();
    // With an interval of 50 s and a last send at 0 s, the task wakes at 50 s. If something was
    // sent at 30 s, the limit is now 80 s, so it sleeps again without a ping.
    if (quiet_since() + times.interval > now) continue;  // something went out meanwhile
    // Noted before sending, because the ping is only queued here and last_sent() may still hold
    // the older time.
    last_ping = now;
    VASKOR_LOG(Level::Debug, kTarget, "Sending ping");
    if (!sender.send(kPingText)) co_return;
    // Any frame at all proves the peer alive, not only its pong.
    if (!co_await heartbeat->sleep_until(last_ping + times.pong_timeout)) co_return;
    // A frame received at the very instant of the ping still counts as an answer.
    if (connection->last_received() < last_ping) {
      connection->abandon("nothing received within " + std::to_string(times.pong_timeout.count()) +
                          "ms of a ping");
      co_return;
    }
  }
}

}  // namespace

std::shared_ptr<HeartbeatHandle> start_heartbeat(const net::any_io_executor& executor,
                                                 std::shared_ptr<WsConnection> connection, OutgoingSender sender,
                                                 HeartbeatTimes times) {
  auto heartbeat = std::make_shared<Heartbeat>(executor);
  // The task holds its own references to the heartbeat and the connection until it ends. An
  // exception that escapes it is dropped by the empty handler.
  net::co_spawn(executor, keep_alive(heartbeat, std::move(connection), std::move(sender), times),
                [](std::exception_ptr) {});
  return heartbeat;
}

}  // namespace vaskor::hyperliquid::ws
