/*
 * Carries texts from the senders to one receiving coroutine through a shared queue, with a timer
 * that is never meant to expire as the wake-up signal. The ends share ownership of the channel and
 * tell it when they come and go, which decides when a receive ends and a send is refused.
 */
#include "adapters_hyperliquid/websocket/outgoing_channel.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace vaskor::hyperliquid::ws {

namespace net = boost::asio;

OutgoingChannel::OutgoingChannel(const net::any_io_executor& executor)
    : signal_(executor, net::steady_timer::time_point::max()) {}

bool OutgoingChannel::send(std::string text) {
  if (!receiver_alive_) return false;
  queue_.push_back(std::move(text));
  signal_.cancel();
  return true;
}

net::awaitable<std::optional<std::string>> OutgoingChannel::receive() {
  for (;;) {
    // Tested before the queue, so an abort leaves queued texts undelivered; the release of the
    // last sender, tested after it, lets the queue drain first.
    if (aborted_) co_return std::nullopt;
    if (!queue_.empty()) {
      std::string text = std::move(queue_.front());
      queue_.pop_front();
      co_return text;
    }
    if (senders_ == 0) co_return std::nullopt;
    // Sleeps until a send, the last sender's release or an abort cancels the timer.
    boost::system::error_code ignored;
    signal_.expires_at(net::steady_timer::time_point::max());
    // A cancel ends the wait with an error code, which is redirected so that a wake-up does not
    // throw; the loop then checks the state again.
    co_await signal_.async_wait(net::redirect_error(net::use_awaitable, ignored));
  }
}

void OutgoingChannel::abort() {
  aborted_ = true;
  signal_.cancel();
}

void OutgoingChannel::drop_sender() {
  if (--senders_ == 0) signal_.cancel();
}

void OutgoingChannel::drop_receiver() {
  receiver_alive_ = false;
  queue_.clear();
}

OutgoingSender::OutgoingSender(std::shared_ptr<OutgoingChannel> channel) : channel_(std::move(channel)) {
  if (channel_) channel_->add_sender();
}

// Delegates so that the copy is counted too. A moved-from sender holds no channel, so its
// destructor leaves the count alone.
OutgoingSender::OutgoingSender(const OutgoingSender& other) : OutgoingSender(other.channel_) {}

// The by-value parameter leaves with the old channel, and its destructor gives up that count.
OutgoingSender& OutgoingSender::operator=(OutgoingSender other) noexcept {
  std::swap(channel_, other.channel_);
  return *this;
}

OutgoingSender::~OutgoingSender() {
  if (channel_) channel_->drop_sender();
}

OutgoingReceiver& OutgoingReceiver::operator=(OutgoingReceiver&& other) noexcept {
  // Without this test a self-move would mark the receiver as gone and clear the queue.
  if (this != &other) {
    if (channel_) channel_->drop_receiver();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

OutgoingReceiver::~OutgoingReceiver() {
  if (channel_) channel_->drop_receiver();
}

OutgoingPair make_outgoing_channel(const net::any_io_executor& executor) {
  auto channel = std::make_shared<OutgoingChannel>(executor);
  OutgoingSender sender(channel);
  OutgoingReceiver receiver(channel);
  return OutgoingPair{channel, std::move(sender), std::move(receiver)};
}

}  // namespace vaskor::hyperliquid::ws
