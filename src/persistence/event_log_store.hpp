// The event log: table event_log and the writer thread that stores engine messages in
// batches, one transaction per batch. The store holds the sending end of the writer's
// channel; destroying it closes the channel, and the writer writes what is left, batch by
// batch, stopping at the first batch it cannot write, before the destructor returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core_engine/message.hpp"
#include "core_types/clock.hpp"
#include "persistence/connection_pool.hpp"
#include "persistence/default_connections.hpp"
#include "persistence/error.hpp"
#include "persistence/event_batch_writer.hpp"
#include "persistence/message_channel.hpp"

namespace vaskor::persistence {

struct PostgresEventStoreConfig {
  std::string connection_string{default_event_store_connection_string()};
  std::uint64_t batch_size = 1000;       // a batch is flushed once it holds this many messages
  std::uint64_t pool_size = 4;
  std::uint64_t flush_interval_ms = 100;  // longest wait of a collected message after a flush
  // Not settable from Python: the writer's limits.
  std::uint64_t max_kept_messages = 100'000;  // kept while the server is away; the oldest go first
  std::uint64_t connect_timeout_ms = 10'000;  // opening a connection for a flush
  std::uint64_t write_timeout_ms = 30'000;    // every wait of one flush on the server
};

extern const char* const kEventLogSchema;

class EventLogStore {
 public:
  // Opens the pool, creates the table and its indexes, and starts the writer.
  static DbResult<std::unique_ptr<EventLogStore>> create(
      PostgresEventStoreConfig config, std::shared_ptr<const MonotonicClock> clock = system_monotonic_clock());
  ~EventLogStore();
  EventLogStore(const EventLogStore&) = delete;
  EventLogStore& operator=(const EventLogStore&) = delete;

  // Queues a message for the writer; never waits.
  bool send(engine::Message message);

 private:
  EventLogStore() = default;

  std::shared_ptr<MessageChannel<engine::Message>> channel_;
  std::thread writer_;
};

}  // namespace vaskor::persistence
