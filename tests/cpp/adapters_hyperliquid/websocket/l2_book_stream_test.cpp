/*
 * Exercises the channel that carries order book updates to a receiver, and the worker that fills
 * it from a websocket. Items queue in the order sent; the receiver sees the end once every sender
 * is gone and the queue is empty, and a send fails once the receiver is gone. run_l2_book_stream
 * works on the calling thread and takes over its sender, so its return is what closes the channel.
 * The worker tests use a local mock server, a closed port or a failing runtime factory.
 */
#include "adapters_hyperliquid/websocket/l2_book_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "support/mock_ws_server.hpp"
#include "ws_test_support.hpp"

namespace vaskor::hyperliquid {
namespace {

using Status = L2BookReceiver::Status;
using testing::MockWsServer;
using testing::WsAction;
using vaskor::testing::LogCapture;
using wstest::ws_settings;

records::HyperliquidL2BookUpdate named(std::string coin) {
  records::HyperliquidL2BookUpdate update;
  update.coin = std::move(coin);
  return update;
}

// Folds an outcome into one string: the coin, or "error:" and the text for an error item. A
// time-out and a closed channel give the same marker, so tests that must tell them apart read
// status themselves. Status is checked first because only a received outcome is taken to have an
// item.
std::string coin_of(const L2BookReceiver::Outcome& outcome) {
  if (outcome.status != Status::Received) return "<none>";
  if (auto* text = std::get_if<std::string>(&outcome.item->value)) return "error:" + *text;
  return std::get<records::HyperliquidL2BookUpdate>(outcome.item->value).coin;
}

TEST(L2BookChannel, DeliversInOrderTimesOutAndEndsWithItsSenders) {
  auto [sender, receiver] = make_l2_book_channel();
  EXPECT_EQ(receiver.receive(0).status, Status::TimedOut);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive(30).status, Status::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));

  // A copy feeds the same queue, and items from both come out in the order of the send calls.
  L2BookSender second = sender;
  EXPECT_TRUE(sender.send(L2BookStreamItem::update(named("A"))));
  EXPECT_TRUE(second.send(L2BookStreamItem::error("boom")));
  EXPECT_TRUE(sender.send(L2BookStreamItem::update(named("B"))));
  EXPECT_EQ(coin_of(receiver.receive(0)), "A");
  EXPECT_EQ(coin_of(receiver.receive(0)), "error:boom");
  {
    // Either sender alone would keep the channel open. Moving both into locals ends them at the
    // closing brace, while B is still queued.
    L2BookSender gone = std::move(sender);
    L2BookSender also_gone = std::move(second);
  }
  // Queued items outlive their senders; then the end shows at once, whatever the time-out.
  EXPECT_EQ(coin_of(receiver.receive(0)), "B");
  const auto waited_from = std::chrono::steady_clock::now();
  // On an open channel this time-out would wait without limit, so a quick return shows that the
  // end itself was noticed.
  EXPECT_EQ(receiver.receive(std::numeric_limits<std::uint64_t>::max()).status, Status::Closed);
  EXPECT_LT(std::chrono::steady_clock::now() - waited_from, std::chrono::seconds(1));
}

TEST(L2BookChannel, SendsFailOnceTheReceiverIsGoneAndWaitsWakeUpForLateItems) {
  {
    auto [sender, receiver] = make_l2_book_channel();
    { L2BookReceiver gone = std::move(receiver); }
    // The receiver ended with the inner block above, so the send has nobody to reach and says so
    // by returning false.
    EXPECT_FALSE(sender.send(L2BookStreamItem::update(named("A"))));
  }
  auto [sender, receiver] = make_l2_book_channel();
  // The pause normally lets the receive below start waiting first. Should it not, the item is
  // found in the queue and the test passes all the same.
  std::thread late([sender = std::move(sender)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sender.send(L2BookStreamItem::update(named("late")));
  });
  // A time-out too large to add to the clock waits without limit.
  EXPECT_EQ(coin_of(receiver.receive(std::numeric_limits<std::uint64_t>::max())), "late");
  late.join();
}

// The receiver takes what has queued in one go while the sender goes on: every item still
// arrives once, in order, whether the receiver sleeps, watches or finds a full queue.
TEST(L2BookChannel, HandsOverEverythingInOrderWhileBothSidesRun) {
  constexpr int kItems = 100'000;
  auto [sender, receiver] = make_l2_book_channel();
  // The lambda holds the only sender, so the channel closes after the last item, once the thread
  // is done with it.
  std::thread producer([sender = std::move(sender)] {
    for (int i = 0; i < kItems; ++i) {
      records::HyperliquidL2BookUpdate update;
      update.timestamp_ms = static_cast<std::uint64_t>(i);
      sender.send(L2BookStreamItem::update(std::move(update)));
      // Ten pauses in all, at 0, 10,000 and so on up to 90,000.
      if (i % 10'000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the receiver sleep
    }
  });
  std::uint64_t expected = 0;
  for (;;) {
    // The time-out is a guard against a stuck producer: TimedOut then fails the check for Closed
    // and leaves the loop.
    auto outcome = receiver.receive(10'000);
    if (outcome.status != Status::Received) {
      EXPECT_EQ(outcome.status, Status::Closed);
      break;
    }
    ASSERT_EQ(std::get<records::HyperliquidL2BookUpdate>(outcome.item->value).timestamp_ms, expected);
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, static_cast<std::uint64_t>(kItems));
}

TEST(L2BookStream, ThreadNameFollowsTheCoin) {
  EXPECT_EQ(l2_book_thread_name("BTC"), "vaskor-hl-l2-BTC");
  EXPECT_EQ(l2_book_thread_name(""), "vaskor-hl-l2-");
}

TEST(L2BookStream, RuntimeFailureIsOneErrorItemThenTheEnd) {
  auto [sender, receiver] = make_l2_book_channel();
  std::thread worker([sender = std::move(sender)]() mutable {
    // The last argument replaces the runtime factory with one that always fails; its text ends up
    // after the coin in the error item.
    run_l2_book_stream("BTC", ws_settings("ws://127.0.0.1:9/ws", 0), std::move(sender),
                       [] { return std::expected<WsRuntime, std::string>(std::unexpected("no more threads")); });
  });
  worker.join();
  EXPECT_EQ(coin_of(receiver.receive(1000)), "error:Failed to create runtime for BTC: no more threads");
  EXPECT_EQ(receiver.receive(1000).status, Status::Closed);
}

TEST(L2BookStream, WorkerSubscribesAndSendsEveryBookInArrivalOrder) {
  const std::string btc =
      R"({"channel":"l2Book","data":{"coin":"BTC","time":5,)"
      R"("levels":[[{"px":"100","sz":"1","n":1}],[{"px":"101","sz":"2","n":2}]]}})";
  const std::string eth = R"({"channel":"l2Book","data":{"coin":"ETH","time":6,"levels":[]}})";
  MockWsServer server;
  // await_texts(1) holds everything back until the subscription has arrived. Of the four texts
  // only the two books reach the receiver: the other channel is passed over, and the unreadable
  // text costs one warning without ending the connection, as the ETH book after it shows.
  server.enqueue({false,
                  {WsAction::await_texts(1), WsAction::text(R"({"channel":"allMids","data":{"mids":{"BTC":"1"}}})"),
                   WsAction::text(btc), WsAction::text("not json"), WsAction::text(eth), WsAction::close()}});
  // With no second connection to be had and an attempt limit of 1, the worker gives up after the
  // close, which lets the join below return.
  server.refuse_after(1);
  LogCapture logs;
  auto [sender, receiver] = make_l2_book_channel();
  std::thread worker([sender = std::move(sender), url = server.url()]() mutable {
    run_l2_book_stream("BTC", ws_settings(url, 1), std::move(sender));
  });

  const auto first = receiver.receive(10000);
  ASSERT_EQ(first.status, Status::Received);
  const auto& update = std::get<records::HyperliquidL2BookUpdate>(first.item->value);
  EXPECT_EQ(update.coin, "BTC");
  EXPECT_EQ(update.timestamp_ms, 5u);
  // (100 + 101) / 2 is exact in a double, so plain equality will do.
  EXPECT_EQ(update.mid_price, 100.5);
  EXPECT_EQ(coin_of(receiver.receive(10000)), "ETH");  // the book's coin is not checked
  // Joined before the server's texts and the log lines are read, so that both are complete.
  worker.join();
  EXPECT_EQ(receiver.receive(1000).status, Status::Closed);  // the worker ended at its attempt limit
  EXPECT_EQ(server.texts(0),
            std::vector<std::string>{R"({"method":"subscribe","subscription":{"type":"l2Book","coin":"BTC"}})"});

  const auto lines = logs.lines();
  const auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
  EXPECT_EQ(count("INFO Hyperliquid market data connected"), 1);
  EXPECT_EQ(count("WARN Hyperliquid market data disconnected"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            // rfind from position 0 tests for a prefix; the parser's own wording
                            // after it is left open.
                            return line.rfind("WARN Failed to parse Hyperliquid message: ", 0) == 0;
                          }),
            1);
}

TEST(L2BookStream, StartsANamedWorkerOrRefusesANulCoin) {
  // The explicit length keeps the NUL and the C; without it the string would end at BT and be a
  // valid coin.
  auto refused = start_l2_book_stream(std::string("BT\0C", 4), ws_settings("ws://127.0.0.1:9/ws", 0));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "thread name may not contain interior null bytes");

  auto stream = start_l2_book_stream("BTC", ws_settings("ws://127.0.0.1:" +
                                                            std::to_string(MockWsServer::closed_port()) + "/ws",
                                                        1));
  ASSERT_TRUE(stream.has_value());
  // The worker gives up after its one refused attempt and the channel ends.
  EXPECT_EQ(stream->receiver().receive(10000).status, Status::Closed);
}

// A stop ends the worker however far it got: before its loop runs, while connected and
// reading, and while waiting out a long backoff. With no attempt limit nothing else would.
TEST(L2BookStream, AStoppedWorkerEndsWhereverItIs) {
  MockWsServer server;  // connections without a script stay open
  const std::string refused = "ws://127.0.0.1:" + std::to_string(MockWsServer::closed_port()) + "/ws";
  struct Case {
    const char* name;
    std::string url;
    bool stop_first;
  };
  for (const auto& c : {Case{"before the run", server.url(), true}, Case{"connected", server.url(), false},
                        Case{"backing off", refused, false}}) {
    SCOPED_TRACE(c.name);
    WsStopSource stop;
    if (c.stop_first) stop.request_stop();
    auto [sender, receiver] = make_l2_book_channel();
    // The cases share one server, so connections are counted from here. The number is also the
    // index of the next connection, which the texts call below relies on.
    const int connections_before = server.connections();
    // Declared after the objects its lambda refers to: the future's destructor waits for the
    // worker, so they outlive it. Keep it last.
    auto ended = std::async(std::launch::async, [&, sender = std::move(sender)]() mutable {
      // No attempt limit, and delays of 60,000 ms against the five-second wait below, so only a
      // stop that interrupts the backoff can pass.
      run_l2_book_stream("BTC", ws_settings(c.url, std::nullopt, 60'000, 60'000), std::move(sender),
                         &WsRuntime::create, stop);
    });
    if (!c.stop_first) {
      // Connected means subscribed; refused means the first attempt failed.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      if (c.url == server.url()) {
        while (server.texts(connections_before).empty() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.texts(connections_before).size(), 1u);
      } else {
        // A refused attempt leaves nothing on the server to poll for, hence a fixed pause to let
        // the worker reach its backoff.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      stop.request_stop();
    }
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(receiver.receive(0).status, Status::Closed);
    // Only the connected case adds a connection: a worker stopped beforehand never dials, and the
    // refused address is a different port.
    EXPECT_EQ(server.connections(), connections_before + (c.stop_first || c.url == refused ? 0 : 1));
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid
