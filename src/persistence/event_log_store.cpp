/*
 * Messages pass from the caller through a bounded channel to one background thread, which gathers
 * them into a batch and writes that to PostgreSQL. The channel is the link between the two sides,
 * while the batch and its timing belong to the writer thread alone and need no lock here. Setup
 * runs in a fixed order on the caller's thread: pool, schema, channel, then thread, so a database
 * that cannot be reached is reported before a writer exists. Closing the channel is what ends the
 * writer's main loop and starts its final drain.
 */
#include "persistence/event_log_store.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "core_types/log.hpp"
#include "core_types/thread_name.hpp"
#include "persistence/event_batcher.hpp"
#include "persistence/log_targets.hpp"
#include "persistence/sql.hpp"
#include "persistence/store_setup.hpp"

namespace vaskor::persistence {

// Runs at each start, so every statement must be harmless when repeated; a table that already
// exists keeps its columns, even if they differ from these. message_id has no unique constraint,
// so the table itself does not stop a message being stored twice.
const char* const kEventLogSchema = R"sql(
CREATE TABLE IF NOT EXISTS event_log (
    id              BIGSERIAL PRIMARY KEY,
    message_id      BIGINT      NOT NULL,
    kind            TEXT        NOT NULL,
    topic           TEXT        NOT NULL,
    priority        INTEGER     NOT NULL,
    timestamp       BIGINT      NOT NULL,
    correlation_id  BIGINT,
    reply_to        TEXT,
    payload         BYTEA       NOT NULL,
    created_at      TIMESTAMPTZ DEFAULT NOW()
);
CREATE INDEX IF NOT EXISTS idx_event_log_timestamp ON event_log (timestamp);
CREATE INDEX IF NOT EXISTS idx_event_log_topic ON event_log (topic);
CREATE INDEX IF NOT EXISTS idx_event_log_created_at ON event_log (created_at);
)sql";

namespace {

constexpr const char* kLogTarget = log_targets::kPersistence;

// Carries a deadline from the injected clock over to steady_clock by way of the time left: a
// deadline of 150 ms read at 120 ms becomes 30 ms from now. One already past becomes now, not an
// earlier time.
std::chrono::steady_clock::time_point steady_deadline(const MonotonicClock& clock, std::int64_t deadline_ns) {
  const std::int64_t wait = std::max<std::int64_t>(0, deadline_ns - clock.now_ns());
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
}

// The largest 64-bit value has 20 digits, so 24 characters are enough and the error code needs no
// check.
std::string decimal(std::uint64_t value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

struct WriterState {
  std::shared_ptr<MessageChannel<engine::Message>> channel;
  std::shared_ptr<ConnectionPool> pool;
  PostgresEventStoreConfig config;
  std::shared_ptr<const MonotonicClock> clock;
};

void run_writer(WriterState state) {
  name_this_thread("vaskor-eventlog");
  MessageChannel<engine::Message>& channel = *state.channel;
  const MonotonicClock& clock = *state.clock;
  // The cap is applied before the conversion because a larger unsigned value could turn negative
  // as a signed count.
  const auto time_limit = std::chrono::milliseconds(
      std::min<std::uint64_t>(state.config.write_timeout_ms, std::chrono::milliseconds::max().count() / 4));
  EventBatcher timing(state.config.batch_size, state.config.flush_interval_ms, clock.now_ns());
  EventBatch batch;
  batch.messages.reserve(std::min<std::size_t>(timing.batch_size(), std::size_t{1} << 16));

  // What the writer holds and what waits in the channel together stay within the
  // channel's capacity; the writer's messages are the older ones, so they go first.
  auto keep_within_capacity = [&] {
    std::uint64_t dropped = channel.take_dropped();
    const std::size_t total = batch.messages.size() + channel.queued();
    if (total > channel.capacity()) {
      // With capacity 100000, 1000 messages held and 99500 queued, the 500 oldest held ones go.
      const std::size_t excess = total - channel.capacity();
      batch.drop_oldest(excess);
      dropped += excess;
    }
    if (dropped > 0)
      VASKOR_LOG(log::Level::Error, kLogTarget,
                 "Dropped " + decimal(dropped) + " PostgreSQL messages, the oldest: more than " +
                     decimal(channel.capacity()) + " were waiting to be written");
  };

  // Tops the batch up to batch_size from the channel and writes it in one transaction.
  auto flush_next = [&] {
    // After a failed flush the batch may already be full; the test also keeps the unsigned
    // subtraction from wrapping.
    if (batch.messages.size() < timing.batch_size())
      channel.take(batch.messages, timing.batch_size() - batch.messages.size());
    keep_within_capacity();
    return flush_event_batch(*state.pool, batch, time_limit);
  };

  for (;;) {
    MessageChannel<engine::Message>::State waited;
    if (batch.messages.empty() && channel.queued() == 0) {
      waited = channel.wait(1, std::nullopt);  // idle: no timer
      // With a 100 ms interval and the last flush 250 ms ago, the last flush moves on by 200 ms,
      // so this message is due in 50 ms and not at once.
      if (waited.queued > 0) timing.first_waiting(clock.now_ns());
    } else {
      // While backing off, only the retry time (or the close) ends the wait.
      const std::size_t count = timing.retrying() ? std::numeric_limits<std::size_t>::max()
                                : batch.messages.size() < timing.batch_size()
                                    ? timing.batch_size() - batch.messages.size()
                                    : 1;
      waited = channel.wait(count, steady_deadline(clock, timing.deadline_ns()));
    }
    // Leaves before the due check, so a close also cuts short a back-off.
    if (waited.closed) break;
    if (!timing.due(batch.messages.size() + waited.queued, clock.now_ns())) continue;
    if (auto flushed = flush_next(); flushed) {
      timing.flushed(clock.now_ns());
    } else {
      VASKOR_LOG(log::Level::Error, kLogTarget, "Failed to flush PostgreSQL messages: " + flushed.error().message);
      // The batch keeps its messages for the retry. At a 100 ms interval the delays run 100, 200,
      // 400 ms and so on up to 5000.
      timing.failed(clock.now_ns());
    }
  }

  // What is left goes as while running, batch by batch. The first batch that cannot be
  // written ends the close, so a server that is gone costs one flush's time limits.
  while (!batch.messages.empty() || channel.queued() > 0) {
    // With a batch size of 1000, 2500 messages left over take three rounds.
    if (auto flushed = flush_next(); !flushed) {
      VASKOR_LOG(log::Level::Error, kLogTarget,
                 "Failed to flush PostgreSQL messages on shutdown: " + flushed.error().message);
      VASKOR_LOG(log::Level::Error, kLogTarget,
                 decimal(batch.messages.size() + channel.queued()) +
                     " PostgreSQL messages were not written before shutdown");
      break;
    }
  }
  VASKOR_LOG(log::Level::Info, kLogTarget, "PostgreSQL event store worker stopped");
}

}  // namespace

DbResult<std::unique_ptr<EventLogStore>> EventLogStore::create(PostgresEventStoreConfig config,
                                                               std::shared_ptr<const MonotonicClock> clock) {
  static constexpr SetupTexts kTexts{nullptr, "failed to create connection pool", nullptr};
  auto opened = open_store_pool(config.connection_string, config.pool_size, kTexts);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto ok = apply_schema(opened->first.get(), kEventLogSchema); !ok)
    return std::unexpected(std::move(ok.error()));
  VASKOR_LOG(log::Level::Info, kLogTarget, "PostgreSQL schema initialized");
  std::unique_ptr<EventLogStore> store(new EventLogStore());
  store->channel_ = std::make_shared<MessageChannel<engine::Message>>(static_cast<std::size_t>(
      std::clamp<std::uint64_t>(config.max_kept_messages, 1, std::numeric_limits<std::size_t>::max())));
  opened->pool->set_connect_timeout(std::chrono::milliseconds(
      std::min<std::uint64_t>(config.connect_timeout_ms, std::chrono::milliseconds::max().count() / 4)));
  opened->first = PooledConnection();  // back to the pool, idle, before the writer may want it
  try {
    store->writer_ = std::thread(run_writer, WriterState{store->channel_, std::move(opened->pool), std::move(config),
                                                         std::move(clock)});
  } catch (const std::system_error& e) {
    // The writer is not joinable here, so destroying the store just closes the channel.
    return std::unexpected(db_error(std::string("could not start the event-log writer: ") + e.what()));
  }
  return store;
}

EventLogStore::~EventLogStore() {
  if (channel_) channel_->close();
  // The close must come first: an idle writer waits without a timeout, and the join would never
  // return.
  if (writer_.joinable()) writer_.join();
}

bool EventLogStore::send(engine::Message message) { return channel_->send(std::move(message)); }

}  // namespace vaskor::persistence
