/*
 * Checks the MessageBus, which serves its lanes from Critical down to Low, the MessageQueue, a
 * ring that gives messages back in the order they came, and the texts of the message kinds. The
 * tests tell messages apart by topic: named() builds one with a given topic, and drain() empties a
 * bus into a list of topics in the order served, ready to compare with the expected list.
 */
#include "core_engine/message_bus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_engine/message_queue.hpp"

namespace vaskor::engine {
namespace {

Message named(std::string topic, std::uint8_t priority = 0) {
  Message message;
  message.topic = std::move(topic);
  message.priority = priority;
  return message;
}

// Pops until the bus gives back nothing, so the bus is empty afterwards and its delivered counter
// has risen by the length of the list.
std::vector<std::string> drain(MessageBus& bus) {
  std::vector<std::string> topics;
  while (auto message = bus.pop_next()) topics.push_back(message->topic);
  return topics;
}

TEST(MessageBus, EmptyBusPopsNothingAndCountsNothing) {
  MessageBus bus(true);
  EXPECT_FALSE(bus.pop_next().has_value());
  EXPECT_EQ(bus.pending_count(), 0u);
  EXPECT_EQ(bus.counters().delivered, 0u);
  EXPECT_TRUE(bus.event_log_enabled());
  EXPECT_EQ(bus.event_log_capacity(), 100000u);
}

TEST(MessageBus, FourthQueueIsServedBeforeEarlierOnes) {
  MessageBus bus(false);
  bus.push(Lane::Low, named("A"));
  bus.push(Lane::Low, named("B"));
  bus.push(Lane::Critical, named("C"));
  EXPECT_EQ(bus.pending_count(), 3u);
  EXPECT_EQ(drain(bus), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(bus.counters().delivered, 3u);
  EXPECT_EQ(bus.pending_count(), 0u);
  // A pop that finds nothing is not a delivery, so the counter stays at 3.
  EXPECT_FALSE(bus.pop_next().has_value());
  EXPECT_EQ(bus.counters().delivered, 3u);
}

TEST(MessageBus, LanesDecideOrderAndPriorityFieldDoesNot) {
  MessageBus bus(false);
  // Put in from the lowest lane up, with priority fields that disagree with the lanes.
  bus.push(Lane::Low, named("low-1", 255));
  bus.push(Lane::Normal, named("normal-1", 200));
  bus.push(Lane::High, named("high-1", 0));
  bus.push(Lane::Critical, named("critical-1", 1));
  bus.push(Lane::High, named("high-2", 255));
  bus.push(Lane::Low, named("low-2", 0));
  bus.push(Lane::Critical, named("critical-2", 0));
  // Within a lane the order of pushing holds: high-1 with priority 0 leaves before high-2 with
  // 255, and low-1 with 255 still waits for the three lanes above it.
  EXPECT_EQ(drain(bus), (std::vector<std::string>{"critical-1", "critical-2", "high-1", "high-2", "normal-1",
                                                  "low-1", "low-2"}));
}

TEST(MessageBus, LateArrivalInHigherLaneOvertakesWaitingMessages) {
  MessageBus bus(false);
  bus.push(Lane::Normal, named("n1"));
  bus.push(Lane::Normal, named("n2"));
  // n1 has left before h1 arrives, so n2 is the one message that can still be overtaken.
  ASSERT_EQ(bus.pop_next()->topic, "n1");
  bus.push(Lane::High, named("h1"));
  EXPECT_EQ(drain(bus), (std::vector<std::string>{"h1", "n2"}));
}

TEST(MessageQueue, StaysFirstInFirstOutAcrossWrapAndGrowth) {
  MessageQueue queue;
  EXPECT_EQ(queue.capacity(), 0u);  // no storage until the first push
  // Topics are running numbers: next_in labels the next push and next_out is the label expected
  // from the next pop. If they are equal at the end, no message was lost or repeated.
  int next_in = 0;
  int next_out = 0;
  // Interleave pushes and pops so the ring wraps before it has to grow.
  for (int round = 0; round < 50; ++round) {
    // A round pushes 2 to 8 messages and pops at most 1 to 5, so a backlog builds up. Round 0
    // pushes 2 and pops 1; round 6 pushes 8 and pops 2.
    for (int i = 0; i < round % 7 + 2; ++i) queue.push(named(std::to_string(next_in++)));
    for (int i = 0; i < round % 5 + 1 && !queue.empty(); ++i) {
      auto message = queue.pop();
      ASSERT_TRUE(message.has_value());
      ASSERT_EQ(message->topic, std::to_string(next_out++));
    }
  }
  while (auto message = queue.pop()) ASSERT_EQ(message->topic, std::to_string(next_out++));
  EXPECT_EQ(next_out, next_in);
  EXPECT_TRUE(queue.empty());
}

TEST(MessageQueue, MovesAndReleasesWaitingMessages) {
  MessageQueue queue;
  for (int i = 0; i < 20; ++i) {
    Message message = named(std::to_string(i));
    // The payload and the long reply_to are big enough to need heap storage, so a leak or double
    // release during growth or a move can be seen by a sanitizer.
    message.payload.assign(256, static_cast<std::uint8_t>(i));
    message.reply_to = "reply-" + std::to_string(i) + std::string(40, 'x');
    queue.push(std::move(message));
    // Pops happen at i = 0, 3, 6, 9, 12, 15 and 18. These seven take topics 0 to 6, which leaves
    // 20 - 7 = 13 messages with 7 at the front.
    if (i % 3 == 0) (void)queue.pop();  // keep the ring wrapped
  }
  MessageQueue moved(std::move(queue));
  // A queue that was moved from is back in the state of a new one, empty and without storage.
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.capacity(), 0u);
  EXPECT_EQ(moved.size(), 13u);
  MessageQueue assigned;
  // The target holds a message beforehand, so the assignment has to drop old contents; getting 7
  // next shows that it did.
  assigned.push(named("replaced"));
  assigned = std::move(moved);
  EXPECT_EQ(assigned.pop()->topic, "7");  // seven were taken while filling
  // The rest is released with the queue (checked by the sanitizer build).
}

TEST(Message, KindsHaveTheirStoredTexts) {
  const std::pair<MessageKind, const char*> cases[] = {{MessageKind::Data, "data"},
                                                       {MessageKind::Event, "event"},
                                                       {MessageKind::Command, "command"},
                                                       {MessageKind::System, "system"}};
  for (const auto& [kind, text] : cases) EXPECT_EQ(stored_text(kind), text);
}

}  // namespace
}  // namespace vaskor::engine
