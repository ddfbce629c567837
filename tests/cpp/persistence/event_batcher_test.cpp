#include "persistence/event_batcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "persistence/message_channel.hpp"

namespace vaskor::persistence {
namespace {

constexpr std::int64_t kMs = 1'000'000;

engine::Message message(std::uint64_t id) {
  engine::Message m;
  m.message_id = id;
  m.topic = "t";
  return m;
}

TEST(EventBatcher, FlushesWhenTheBatchReachesItsSize) {
  EventBatcher batcher(3, 100, 0);
  EXPECT_FALSE(batcher.add(message(1), 1 * kMs));
  EXPECT_FALSE(batcher.add(message(2), 2 * kMs));
  EXPECT_TRUE(batcher.add(message(3), 3 * kMs));
  EXPECT_EQ(batcher.batch().size(), 3u);
}

TEST(EventBatcher, BatchSizeZeroOrOneFlushesEveryMessage) {
  for (std::uint64_t size : {0u, 1u}) {
    EventBatcher batcher(size, 100, 0);
    EXPECT_TRUE(batcher.add(message(1), 1 * kMs)) << size;
  }
}

TEST(EventBatcher, TimerFlushesOneIntervalAfterTheLastFlush) {
  EventBatcher batcher(1000, 100, 0);
  EXPECT_EQ(batcher.deadline_ns(), std::nullopt);  // idle: no timer
  EXPECT_FALSE(batcher.add(message(1), 10 * kMs));
  EXPECT_EQ(batcher.deadline_ns(), 100 * kMs);
  EXPECT_TRUE(batcher.due(100 * kMs));
  batcher.batch().clear();
  batcher.flushed(100 * kMs);
  EXPECT_EQ(batcher.deadline_ns(), std::nullopt);
}

TEST(EventBatcher, AMessageArrivingLateAfterOthersFlushesAtOnce) {
  EventBatcher batcher(1000, 100, 0);
  EXPECT_FALSE(batcher.add(message(1), 10 * kMs));
  EXPECT_TRUE(batcher.add(message(2), 150 * kMs));  // the timer was late: elapsed >= interval
}

TEST(EventBatcher, IdleWakeUpsAdvanceTheLastFlushByWholeIntervals) {
  EventBatcher batcher(1000, 100, 0);
  // Woken at 100 and 200 while idle; the message at 250 waits for the wake at 300.
  EXPECT_FALSE(batcher.add(message(1), 250 * kMs));
  EXPECT_EQ(batcher.last_flush_ns(), 200 * kMs);
  EXPECT_EQ(batcher.deadline_ns(), 300 * kMs);
  // An empty batch at its deadline only restarts the interval.
  EventBatcher idle(1000, 100, 0);
  EXPECT_FALSE(idle.due(100 * kMs));
  EXPECT_EQ(idle.last_flush_ns(), 100 * kMs);
}

TEST(EventBatcher, KeptMessagesAreRetriedOneIntervalAfterAFailedFlush) {
  EventBatcher batcher(1, 100, 0);
  EXPECT_TRUE(batcher.add(message(1), 5 * kMs));
  batcher.flushed(5 * kMs);  // the flush failed and kept the message
  EXPECT_EQ(batcher.deadline_ns(), 105 * kMs);
  EXPECT_TRUE(batcher.add(message(2), 6 * kMs));  // and goes with the next one
  EXPECT_EQ(batcher.batch().size(), 2u);
}

TEST(EventBatcher, ZeroIntervalFlushesEveryMessageAndArmsNoIdleTimer) {
  EventBatcher batcher(1000, 0, 0);
  EXPECT_EQ(batcher.deadline_ns(), std::nullopt);
  EXPECT_TRUE(batcher.add(message(1), 0));
}

TEST(EventBatcher, HugeSizesReserveBoundedRoom) {
  EventBatcher batcher(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), 0);
  EXPECT_LE(batcher.batch().capacity(), 1u << 16);
  EXPECT_FALSE(batcher.add(message(1), 1));
  ASSERT_TRUE(batcher.deadline_ns());
  EXPECT_GT(*batcher.deadline_ns(), 0);  // no overflow into the past
}

TEST(MessageChannel, ItemsWinOverAPassedDeadlineAndOutliveTheClose) {
  MessageChannel<int> channel;
  int out = 0;
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(channel.receive(out, past), MessageChannel<int>::Received::Timeout);
  channel.send(1);
  channel.send(2);
  channel.close();
  EXPECT_FALSE(channel.send(3));
  EXPECT_EQ(channel.receive(out, past), MessageChannel<int>::Received::Item);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(channel.receive(out, std::nullopt), MessageChannel<int>::Received::Item);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(channel.receive(out, std::nullopt), MessageChannel<int>::Received::Closed);
}

TEST(MessageChannel, CloseWakesAWaitingReceiver) {
  MessageChannel<int> channel;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.close();
  });
  int out = 0;
  EXPECT_EQ(channel.receive(out, std::nullopt), MessageChannel<int>::Received::Closed);
  closer.join();
}

}  // namespace
}  // namespace vaskor::persistence
