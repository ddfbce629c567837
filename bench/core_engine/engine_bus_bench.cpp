// Message throughput through the four-lane bus and the bounded tick drain, against a
// single std::deque FIFO that takes the same messages and hands them out, in the same run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "core_engine/engine_core.hpp"
#include "core_engine/message_bus.hpp"
#include "core_types/clock.hpp"

namespace {

using vaskor::engine::EngineCore;
using vaskor::engine::EngineSettings;
using vaskor::engine::Lane;
using vaskor::engine::Message;
using vaskor::engine::MessageBus;

constexpr int kRepeats = 7;
// With 256 rounds, a timed run moves 4096 * 256 = 1,048,576 messages, and that product is the
// divisor in best_ns_per_message. A body that moved another number would report a wrong figure.
constexpr std::uint64_t kBatch = 4096;   // messages queued before draining
constexpr std::uint64_t kRounds = 256;   // batches per timed run

// Volatile, so the store at the end of each run must happen and the sums feeding it cannot be
// optimised away.
volatile std::uint64_t g_sink = 0;

// Building the message is part of every timed push, in the baseline too, so its cost weighs
// equally on all the figures.
Message make_message(std::uint64_t id) {
  Message message;
  message.message_id = id;
  message.topic = "md.trades";
  message.priority = static_cast<std::uint8_t>(id & 3);
  return message;
}

// The body does a complete run of kRounds batches by itself; this only times it and keeps the
// fastest of the repeats.
template <class Body>
double best_ns_per_message(Body&& body) {
  double best = 1e300;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto end = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(end - start).count();
    best = std::min(best, ns / static_cast<double>(kBatch * kRounds));
  }
  return best;
}

// The queue outlives the repeats, but each round empties it, so every run starts with no messages
// left over.
double deque_baseline() {
  std::deque<Message> queue;
  return best_ns_per_message([&] {
    std::uint64_t sum = 0;
    for (std::uint64_t round = 0; round < kRounds; ++round) {
      for (std::uint64_t i = 0; i < kBatch; ++i) queue.push_back(make_message(i));
      while (!queue.empty()) {
        // Hand the message out, as pop_next does.
        Message message = std::move(queue.front());
        queue.pop_front();
        sum += message.message_id;
      }
    }
    g_sink = g_sink + sum;
  });
}

double bus_push_pop() {
  MessageBus bus(true);
  return best_ns_per_message([&] {
    std::uint64_t sum = 0;
    for (std::uint64_t round = 0; round < kRounds; ++round) {
      // The low two bits of i choose the lane, so each of the four lanes receives 1024 messages
      // per batch.
      for (std::uint64_t i = 0; i < kBatch; ++i) bus.push(static_cast<Lane>(i & 3), make_message(i));
      while (auto message = bus.pop_next()) sum += message->message_id;
    }
    g_sink = g_sink + sum;
  });
}

// Each round ticks until the bus reports nothing pending, because one tick may take only part of a
// batch. Clearing 4096 messages needs at least 5 ticks at a limit of 1000 and at least 64 at a
// limit of 64, so the smaller limit shows the fixed cost of a tick more strongly.
double tick_drain(std::uint64_t max_events_per_tick) {
  EngineSettings settings;
  settings.simulated_mode = true;
  settings.max_events_per_tick = max_events_per_tick;
  EngineCore core(settings, vaskor::system_wall_clock());
  (void)core.start();
  return best_ns_per_message([&] {
    std::uint64_t ticks = 0;
    for (std::uint64_t round = 0; round < kRounds; ++round) {
      for (std::uint64_t i = 0; i < kBatch; ++i) core.bus().push(static_cast<Lane>(i & 3), make_message(i));
      while (core.bus().pending_count() > 0) {
        (void)core.tick();
        ++ticks;
      }
    }
    g_sink = g_sink + ticks;
  });
}

// A time of 50 ns per message prints as 1e3 / 50 = 20 M msg/s. The last factor is baseline over
// measured time, so a value above 1 means faster than the deque.
void report(const char* label, double ns, double baseline) {
  std::printf("  %-44s %7.1f ns/msg  %6.2f M msg/s | std::deque FIFO: %6.1f ns/msg (x%4.2f)\n", label, ns,
              1e3 / ns, baseline, baseline / ns);
}

}  // namespace

int main() {
  // Measured once, before the others, so all three report lines compare with the same number.
  const double baseline = deque_baseline();
  std::printf("message bus: push %llu messages over the four lanes, then drain; %llu rounds\n",
              static_cast<unsigned long long>(kBatch), static_cast<unsigned long long>(kRounds));
  report("MessageBus push + pop_next", bus_push_pop(), baseline);
  report("EngineCore::tick drain, 1000 per tick", tick_drain(1000), baseline);
  report("EngineCore::tick drain, 64 per tick", tick_drain(64), baseline);
  return 0;
}
