// The connection loop's outgoing text channel: unbounded, first in first out, any number
// of senders and one receiver. All ends are used from the runtime's one thread, so the
// state needs no lock; a waiting receiver is woken through a timer.
#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace vaskor::hyperliquid::ws {

class OutgoingChannel {
 public:
  explicit OutgoingChannel(const boost::asio::any_io_executor& executor);

  // Queues `text`; false (the text dropped) once the receiver is gone.
  bool send(std::string text);
  // The next text, or nothing once every sender is gone and the queue is empty, or the
  // receiver was aborted.
  boost::asio::awaitable<std::optional<std::string>> receive();
  // Wakes the receiver for good: its next wait ends with nothing.
  void abort();
  bool aborted() const { return aborted_; }

  void add_sender() { ++senders_; }
  void drop_sender();
  void drop_receiver();

 private:
  std::deque<std::string> queue_;
  int senders_ = 0;
  bool receiver_alive_ = true;
  bool aborted_ = false;
  boost::asio::steady_timer signal_;
};

// A sending end; the channel ends for its receiver when the last one goes.
class OutgoingSender {
 public:
  explicit OutgoingSender(std::shared_ptr<OutgoingChannel> channel);
  OutgoingSender(const OutgoingSender& other);
  OutgoingSender(OutgoingSender&& other) noexcept = default;
  OutgoingSender& operator=(OutgoingSender other) noexcept;
  ~OutgoingSender();

  bool send(std::string text) const { return channel_ && channel_->send(std::move(text)); }

 private:
  std::shared_ptr<OutgoingChannel> channel_;
};

// The receiving end; queued texts are dropped with it and later sends fail.
class OutgoingReceiver {
 public:
  explicit OutgoingReceiver(std::shared_ptr<OutgoingChannel> channel) : channel_(std::move(channel)) {}
  OutgoingReceiver(OutgoingReceiver&& other) noexcept = default;
  OutgoingReceiver& operator=(OutgoingReceiver&& other) noexcept;
  ~OutgoingReceiver();

  boost::asio::awaitable<std::optional<std::string>> receive() const { return channel_->receive(); }
  bool aborted() const { return channel_->aborted(); }

 private:
  std::shared_ptr<OutgoingChannel> channel_;
};

struct OutgoingPair {
  std::shared_ptr<OutgoingChannel> channel;  // kept by the loop to abort the writer
  OutgoingSender sender;
  std::optional<OutgoingReceiver> receiver;
};

OutgoingPair make_outgoing_channel(const boost::asio::any_io_executor& executor);

}  // namespace vaskor::hyperliquid::ws
