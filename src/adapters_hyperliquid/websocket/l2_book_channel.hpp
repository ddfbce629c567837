// The channel between an L2-book stream's worker thread and its reader: unbounded, first
// in first out, any number of senders and one receiver, with a receive that waits up to
// a time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/info/market_records.hpp"

namespace vaskor::hyperliquid {

// One item of the stream: a book update, or an error text for the reader to raise.
struct L2BookStreamItem {
  std::variant<records::HyperliquidL2BookUpdate, std::string> value;

  static L2BookStreamItem update(records::HyperliquidL2BookUpdate book) { return {std::move(book)}; }
  static L2BookStreamItem error(std::string text) { return {std::move(text)}; }
};

namespace detail {
struct L2BookChannelState;
}

class L2BookReceiver;

class L2BookSender {
 public:
  L2BookSender(const L2BookSender& other);
  L2BookSender(L2BookSender&& other) noexcept;
  L2BookSender& operator=(L2BookSender other) noexcept;
  ~L2BookSender();

  // Queues the item without waiting; false (the item dropped) once the receiver is gone.
  bool send(L2BookStreamItem item) const;

 private:
  friend std::pair<L2BookSender, L2BookReceiver> make_l2_book_channel();
  explicit L2BookSender(std::shared_ptr<detail::L2BookChannelState> state);
  std::shared_ptr<detail::L2BookChannelState> state_;
};

class L2BookReceiver {
 public:
  enum class Status { Received, TimedOut, Closed };
  struct Outcome {
    Status status;
    std::optional<L2BookStreamItem> item;  // set for Received
  };

  L2BookReceiver(L2BookReceiver&& other) noexcept;
  L2BookReceiver& operator=(L2BookReceiver&& other) noexcept;
  ~L2BookReceiver();

  // The oldest item, waiting up to `timeout_ms` for one. Closed, at once, when every
  // sender is gone and nothing is queued. A time-out too large to add to the clock waits
  // without limit.
  Outcome receive(std::uint64_t timeout_ms);

 private:
  friend std::pair<L2BookSender, L2BookReceiver> make_l2_book_channel();
  explicit L2BookReceiver(std::shared_ptr<detail::L2BookChannelState> state);
  // Returns once something was queued or the senders left, or after a short while.
  void spin_for_news() const;
  std::shared_ptr<detail::L2BookChannelState> state_;
  // Everything queued is taken over at once and handed out from here, oldest first; the
  // emptied buffer goes back to the senders, so neither side allocates queue space anew.
  std::vector<L2BookStreamItem> taken_;
  std::size_t next_ = 0;
};

std::pair<L2BookSender, L2BookReceiver> make_l2_book_channel();

}  // namespace vaskor::hyperliquid
