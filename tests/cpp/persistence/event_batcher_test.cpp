#include "persistence/event_batcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "persistence/message_channel.hpp"

namespace vaskor::persistence {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(EventBatcher, FlushesWhenEnoughMessagesWaitOrTheIntervalHasPassed) {
  EventBatcher batcher(3, 100, 0);
  batcher.first_waiting(1 * kMs);
  EXPECT_FALSE(batcher.due(2, 2 * kMs));
  EXPECT_TRUE(batcher.due(3, 3 * kMs));
  EXPECT_EQ(batcher.deadline_ns(), 100 * kMs);
  EXPECT_TRUE(batcher.due(1, 100 * kMs));
  EXPECT_FALSE(batcher.due(0, 100 * kMs));  // nothing waits: nothing to flush
  batcher.flushed(100 * kMs);
  EXPECT_EQ(batcher.deadline_ns(), 200 * kMs);
}

TEST(EventBatcher, BatchSizeZeroOrOneFlushesEveryMessage) {
  for (std::uint64_t size : {0u, 1u}) {
    EventBatcher batcher(size, 100, 0);
    EXPECT_EQ(batcher.batch_size(), 1u);
    EXPECT_TRUE(batcher.due(1, 1 * kMs)) << size;
  }
}

TEST(EventBatcher, IdleWakeUpsAdvanceTheLastFlushByWholeIntervals) {
  EventBatcher batcher(1000, 100, 0);
  // Woken at 100 and 200 while idle; the message at 250 waits for the wake at 300.
  batcher.first_waiting(250 * kMs);
  EXPECT_EQ(batcher.last_flush_ns(), 200 * kMs);
  EXPECT_FALSE(batcher.due(1, 250 * kMs));
  EXPECT_TRUE(batcher.due(1, 300 * kMs));
}

TEST(EventBatcher, FailuresBackOffAndASuccessEndsTheBackOff) {
  EventBatcher batcher(10, 100, 0);
  batcher.failed(0);
  EXPECT_TRUE(batcher.retrying());
  EXPECT_EQ(batcher.deadline_ns(), 100 * kMs);
  EXPECT_FALSE(batcher.due(50, 99 * kMs));  // a full batch waits for the retry time too
  batcher.failed(100 * kMs);
  EXPECT_EQ(batcher.deadline_ns(), 300 * kMs);
  for (int i = 0; i < 20; ++i) batcher.failed(0);
  EXPECT_EQ(batcher.deadline_ns(), 5'000 * kMs);  // the cap
  batcher.flushed(6'000 * kMs);
  EXPECT_FALSE(batcher.retrying());
  EXPECT_TRUE(batcher.due(10, 6'001 * kMs));
}

TEST(EventBatcher, ZeroIntervalFlushesWhateverWaits) {
  EventBatcher batcher(1000, 0, 0);
  batcher.first_waiting(5 * kMs);
  EXPECT_TRUE(batcher.due(1, 5 * kMs));
}

TEST(EventBatcher, HugeSettingsDoNotOverflow) {
  EventBatcher batcher(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), 0);
  batcher.first_waiting(1);
  EXPECT_GT(batcher.deadline_ns(), 0);  // no overflow into the past
  EXPECT_FALSE(batcher.due(1'000'000, 2));
  batcher.failed(1);
  EXPECT_GT(batcher.deadline_ns(), 1);
}

TEST(MessageChannel, WaitsForACountOrTheDeadlineAndItemsOutliveTheClose) {
  MessageChannel<int> channel;
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(channel.wait(1, past).queued, 0u);
  channel.send(1);
  channel.send(2);
  EXPECT_EQ(channel.wait(2, std::nullopt).queued, 2u);
  channel.close();
  EXPECT_FALSE(channel.send(3));
  const auto state = channel.wait(5, std::nullopt);
  EXPECT_TRUE(state.closed);
  std::vector<int> out;
  channel.take(out, 1);
  channel.take(out, 10);
  EXPECT_EQ(out, (std::vector<int>{1, 2}));
}

TEST(MessageChannel, AFullChannelDropsItsOldestAndCountsThem) {
  MessageChannel<int> channel(3);
  for (int i = 1; i <= 7; ++i) channel.send(i);
  EXPECT_EQ(channel.take_dropped(), 4u);
  EXPECT_EQ(channel.take_dropped(), 0u);
  std::vector<int> out;
  channel.take(out, 10);
  EXPECT_EQ(out, (std::vector<int>{5, 6, 7}));
}

TEST(MessageChannel, TheCountWakesAWaitingReceiver) {
  MessageChannel<int> channel;
  std::thread sender([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      channel.send(i);
    }
  });
  EXPECT_EQ(channel.wait(3, std::nullopt).queued, 3u);
  sender.join();
}

TEST(MessageChannel, CloseWakesAWaitingReceiver) {
  MessageChannel<int> channel;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.close();
  });
  EXPECT_TRUE(channel.wait(1, std::nullopt).closed);
  closer.join();
}

}  // namespace
}  // namespace vaskor::persistence
