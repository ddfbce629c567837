/*
 * Passes book items from senders to one receiver through a shared queue under a mutex. A send
 * appends its item and notifies the receiver only if it sleeps. The receiver swaps the whole queue
 * out and hands that batch on without the lock, first spinning briefly on an atomic counter before
 * it waits on the condition variable. The count of senders and the receiver's flag tell each side
 * when the other has gone.
 */
#include "adapters_hyperliquid/websocket/l2_book_channel.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace vaskor::hyperliquid {
namespace detail {

struct L2BookChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<L2BookStreamItem> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  bool receiver_waiting = false;  // only then does a send wake it
  // Bumped by every send and by the last sender's leaving, for a receiver that looks
  // without the lock.
  std::atomic<std::uint64_t> news{0};
};

// Before it goes to sleep, an idle receiver watches the queue this long: at full rate the
// next book is nearly always there by then, and neither side pays for a wake-up.
constexpr std::chrono::microseconds kReceiverSpin{50};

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

// The count stays as it is: the new handle takes over the old one's place, and the null state left
// in `other` keeps its destructor from counting down.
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
    if (last) state_->news.fetch_add(1, std::memory_order_release);
  }
  if (last) state_->ready.notify_all();
}

bool L2BookSender::send(L2BookStreamItem item) const {
  if (!state_) return false;
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(item));
    state_->news.fetch_add(1, std::memory_order_release);
    // Clearing the flag here makes a burst of sends before the receiver runs cost one
    // notification, not one per item.
    wake = std::exchange(state_->receiver_waiting, false);
  }
  if (wake) state_->ready.notify_one();
  return true;
}

L2BookReceiver::L2BookReceiver(std::shared_ptr<L2BookChannelState> state) : state_(std::move(state)) {}

L2BookReceiver::L2BookReceiver(L2BookReceiver&& other) noexcept
    : state_(std::move(other.state_)), taken_(std::move(other.taken_)), next_(std::exchange(other.next_, 0)) {}

L2BookReceiver& L2BookReceiver::operator=(L2BookReceiver&& other) noexcept {
  if (this != &other) {
    // Takes the old channel out so that its destructor marks that receiver as gone and its senders
    // get false.
    L2BookReceiver dropped(std::move(*this));
    state_ = std::move(other.state_);
    taken_ = std::move(other.taken_);
    next_ = std::exchange(other.next_, 0);
  }
  return *this;
}

L2BookReceiver::~L2BookReceiver() {
  if (!state_) return;
  std::vector<L2BookStreamItem> dropped;  // released outside the lock
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  dropped.swap(state_->queue);
}

L2BookReceiver::Outcome L2BookReceiver::receive(std::uint64_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // With three items queued, the first call swaps all three in, and the next two return from
  // `taken_` without the lock.
  if (next_ == taken_.size()) {
    taken_.clear();  // keeps its capacity for the swap below
    next_ = 0;
    if (timeout_ms > 0) spin_for_news();
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty() && state_->senders > 0) {
      const auto has_news = [this] { return !state_->queue.empty() || state_->senders == 0; };
      const auto now = Clock::now();
      // Milliseconds left before the clock's maximum; adding a longer time-out to `now` would
      // overflow.
      const auto room =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
      state_->receiver_waiting = true;
      bool news = true;
      if (timeout_ms >= static_cast<std::uint64_t>(room)) state_->ready.wait(lock, has_news);
      else news = state_->ready.wait_until(lock, now + std::chrono::milliseconds(timeout_ms), has_news);
      state_->receiver_waiting = false;
      if (!news) return {Status::TimedOut, std::nullopt};
    }
    // Emptiness decides, not the sender count: items left by departed senders are still delivered
    // before Closed.
    if (state_->queue.empty()) return {Status::Closed, std::nullopt};
    taken_.swap(state_->queue);
  }
  return {Status::Received, std::move(taken_[next_++])};
}

namespace {

// Tells the core that this is a spin-wait, which saves power and lets a sibling thread run.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void L2BookReceiver::spin_for_news() const {
  // Read before the queue is checked, so that a send slipping in between the check and the loop
  // already differs from `seen` and ends the spin at once.
  const std::uint64_t seen = state_->news.load(std::memory_order_acquire);
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty() || state_->senders == 0) return;
  }
  const auto until = std::chrono::steady_clock::now() + detail::kReceiverSpin;
  do {
    // The clock is read once per 64 looks at the counter.
    for (int i = 0; i < 64; ++i) {
      if (state_->news.load(std::memory_order_acquire) != seen) return;
      cpu_relax();
    }
  } while (std::chrono::steady_clock::now() < until);
}

std::pair<L2BookSender, L2BookReceiver> make_l2_book_channel() {
  auto state = std::make_shared<L2BookChannelState>();
  L2BookSender sender(state);
  L2BookReceiver receiver(std::move(state));
  return {std::move(sender), std::move(receiver)};
}

}  // namespace vaskor::hyperliquid
