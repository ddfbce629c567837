#include "adapters_hyperliquid/websocket/l2_book_channel.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

namespace vaskor::hyperliquid {
namespace detail {

struct L2BookChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<L2BookStreamItem> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

using detail::L2BookChannelState;

L2BookSender::L2BookSender(std::shared_ptr<L2BookChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

L2BookSender::L2BookSender(const L2BookSender& other) : state_(other.state_) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

L2BookSender::L2BookSender(L2BookSender&& other) noexcept : state_(std::move(other.state_)) {}

L2BookSender& L2BookSender::operator=(L2BookSender other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}

L2BookSender::~L2BookSender() {
  if (!state_) return;
  bool last = false;
  {
    std::lock_guard lock(state_->mutex);
    last = --state_->senders == 0;
  }
  if (last) state_->ready.notify_all();
}

bool L2BookSender::send(L2BookStreamItem item) const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(item));
  }
  state_->ready.notify_one();
  return true;
}

L2BookReceiver::L2BookReceiver(std::shared_ptr<L2BookChannelState> state) : state_(std::move(state)) {}

L2BookReceiver::L2BookReceiver(L2BookReceiver&& other) noexcept : state_(std::move(other.state_)) {}

L2BookReceiver& L2BookReceiver::operator=(L2BookReceiver&& other) noexcept {
  if (this != &other) {
    L2BookReceiver dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

L2BookReceiver::~L2BookReceiver() {
  if (!state_) return;
  std::deque<L2BookStreamItem> dropped;  // released outside the lock
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  dropped.swap(state_->queue);
}

L2BookReceiver::Outcome L2BookReceiver::receive(std::uint64_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(state_->mutex);
  const auto has_news = [this] { return !state_->queue.empty() || state_->senders == 0; };
  const auto now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  if (timeout_ms >= static_cast<std::uint64_t>(room)) {
    state_->ready.wait(lock, has_news);
  } else if (!state_->ready.wait_until(lock, now + std::chrono::milliseconds(timeout_ms), has_news)) {
    return {Status::TimedOut, std::nullopt};
  }
  if (state_->queue.empty()) return {Status::Closed, std::nullopt};
  Outcome outcome{Status::Received, std::move(state_->queue.front())};
  state_->queue.pop_front();
  return outcome;
}

std::pair<L2BookSender, L2BookReceiver> make_l2_book_channel() {
  auto state = std::make_shared<L2BookChannelState>();
  L2BookSender sender(state);
  L2BookReceiver receiver(std::move(state));
  return {std::move(sender), std::move(receiver)};
}

}  // namespace vaskor::hyperliquid
