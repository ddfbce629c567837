#include "persistence/event_log_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "support/postgres_server.hpp"

namespace vaskor::persistence {
namespace {

using engine::Message;
using engine::MessageKind;
using testing::LogCapture;
using vaskor::testing::PostgresServer;
using Lines = std::vector<std::string>;

Message message(std::uint64_t id, MessageKind kind, std::string topic = "orders") {
  Message m;
  m.message_id = id;
  m.kind = kind;
  m.topic = std::move(topic);
  m.priority = 1;
  m.timestamp = 1000 + id;
  m.payload = {0x00, 0x7f, 0xff};
  return m;
}

std::shared_ptr<ConnectionPool> pool_for(const std::string& text) {
  auto info = parse_conninfo(text);
  EXPECT_TRUE(info);
  return *ConnectionPool::create(std::move(*info), 2);
}

// A database with the event_log table, and a pool on it.
struct EventDb {
  PostgresServer& server = PostgresServer::shared();
  std::string name = server.create_database();
  EventDb() { server.psql(kEventLogSchema, name); }
  std::shared_ptr<ConnectionPool> pool() const { return pool_for(server.url(name)); }
  std::string count() const { return server.scalar("SELECT count(*) FROM event_log", name); }
  Lines rows(const std::string& columns) const {
    return server.psql("SELECT " + columns + " FROM event_log ORDER BY id", name);
  }
  bool wait_for_rows(const std::string& expected, int timeout_ms = 5000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (count() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST(FlushEventBatch, WritesTheBatchInOrderInOneTransaction) {
  EventDb db;
  auto pool = db.pool();
  std::vector<Message> batch{message(1, MessageKind::Data), message(2, MessageKind::Command),
                             message(3, MessageKind::System)};
  batch[1].correlation_id = 0x8000000000000005ull;  // above 2^63: stored as the negative value with its bits
  batch[1].reply_to = "replies";
  batch[1].priority = 255;
  batch[2].message_id = 0xffffffffffffffffull;
  ASSERT_TRUE(flush_event_batch(*pool, batch));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(db.rows("message_id, kind, topic, priority, timestamp, correlation_id, reply_to, "
                    "encode(payload, 'hex'), created_at IS NOT NULL"),
            (Lines{"1|data|orders|1|1001|||007fff|t", "2|command|orders|255|1002|-9223372036854775803|replies|007fff|t",
                   "-1|system|orders|1|1003|||007fff|t"}));
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "1");
}

TEST(FlushEventBatch, AnEmptyBatchTakesNoConnection) {
  auto pool = pool_for("postgresql://postgres@127.0.0.1:1/postgres");
  std::vector<Message> batch;
  EXPECT_TRUE(flush_event_batch(*pool, batch));
  EXPECT_EQ(pool->status().open, 0u);
}

TEST(FlushEventBatch, KeepsTheBatchWhenNoConnectionCanBeTaken) {
  auto pool = pool_for("postgresql://postgres@127.0.0.1:1/postgres");
  std::vector<Message> batch{message(1, MessageKind::Data), message(2, MessageKind::Event)};
  auto flushed = flush_event_batch(*pool, batch);
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().message.starts_with("could not open a new connection: ")) << flushed.error().message;
  EXPECT_EQ(batch.size(), 2u);
}

TEST(FlushEventBatch, AFailedInsertRollsTheWholeBatchBackAndEmptiesIt) {
  EventDb db;
  auto pool = db.pool();
  // The server refuses a NUL inside a text, so the second insert fails.
  std::vector<Message> batch{message(1, MessageKind::Data), message(2, MessageKind::Data, std::string("bad\0topic", 9)),
                             message(3, MessageKind::Data)};
  auto flushed = flush_event_batch(*pool, batch);
  ASSERT_FALSE(flushed);
  EXPECT_NE(flushed.error().message.find("invalid byte sequence"), std::string::npos) << flushed.error().message;
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(db.count(), "0");
  // The connection went back usable (or was replaced): the next batch is written.
  std::vector<Message> next{message(4, MessageKind::Data)};
  EXPECT_TRUE(flush_event_batch(*pool, next));
  EXPECT_EQ(db.count(), "1");
}

TEST(FlushEventBatch, LargeBatchesGoThroughInChunks) {
  EventDb db;
  auto pool = db.pool();
  std::vector<Message> batch;
  for (std::uint64_t i = 0; i < 1000; ++i) batch.push_back(message(i, MessageKind::Event));
  ASSERT_TRUE(flush_event_batch(*pool, batch));
  EXPECT_EQ(db.count(), "1000");
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "1");
  EXPECT_EQ(db.server.scalar("SELECT bool_and(message_id = id - 1) FROM event_log", db.name), "t");
}

PostgresEventStoreConfig config_for(const EventDb& db, std::uint64_t batch_size, std::uint64_t interval_ms) {
  PostgresEventStoreConfig config;
  config.connection_string = db.server.url(db.name);
  config.batch_size = batch_size;
  config.flush_interval_ms = interval_ms;
  return config;
}

TEST(EventLogWriter, FlushesAFullBatchInOneTransaction) {
  EventDb db;
  auto store = EventLogStore::create(config_for(db, 3, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  (*store)->send(message(1, MessageKind::Data));
  (*store)->send(message(2, MessageKind::Command));
  (*store)->send(message(3, MessageKind::System));
  ASSERT_TRUE(db.wait_for_rows("3"));
  EXPECT_EQ(db.rows("kind"), (Lines{"data", "command", "system"}));
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "1");
}

TEST(EventLogWriter, BatchSizeOneWritesEachMessageInItsOwnTransaction) {
  EventDb db;
  auto store = EventLogStore::create(config_for(db, 1, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  for (std::uint64_t i = 1; i <= 3; ++i) (*store)->send(message(i, MessageKind::Event));
  ASSERT_TRUE(db.wait_for_rows("3"));
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "3");
}

TEST(EventLogWriter, TheTimerWritesWhatABatchCollected) {
  EventDb db;
  auto store = EventLogStore::create(config_for(db, 1000, 50));
  ASSERT_TRUE(store) << store.error().message;
  const auto sent = std::chrono::steady_clock::now();
  (*store)->send(message(1, MessageKind::Data));
  ASSERT_TRUE(db.wait_for_rows("1"));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
}

TEST(EventLogWriter, AnIdleWriterTakesNoConnection) {
  EventDb db;
  auto store = EventLogStore::create(config_for(db, 1000, 5));
  ASSERT_TRUE(store) << store.error().message;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The one connection of the set-up is still idle, its last statement the schema script.
  const Lines activity = db.server.psql(
      "SELECT state, query LIKE '%CREATE TABLE IF NOT EXISTS event_log%' FROM pg_stat_activity "
      "WHERE datname = '" + db.name + "' AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
  EXPECT_EQ(activity, Lines{"idle|t"});
}

TEST(EventLogWriter, ClosingFlushesWhatIsLeftThenStops) {
  EventDb db;
  LogCapture logs;
  {
    auto store = EventLogStore::create(config_for(db, 1000, 60'000));
    ASSERT_TRUE(store) << store.error().message;
    (*store)->send(message(1, MessageKind::Data));
    (*store)->send(message(2, MessageKind::Data));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(db.count(), "0");
  }
  EXPECT_EQ(db.count(), "2");
  EXPECT_EQ(logs.lines("vaskor_persistence"),
            (Lines{"INFO PostgreSQL schema initialized", "INFO PostgreSQL event store worker stopped"}));
}

TEST(EventLogWriter, FlushFailuresAreLoggedAndTheWriterGoesOn) {
  EventDb db;
  LogCapture logs;
  {
    auto store = EventLogStore::create(config_for(db, 1, 60'000));
    ASSERT_TRUE(store) << store.error().message;
    (*store)->send(message(1, MessageKind::Data, std::string("\0", 1)));
    (*store)->send(message(2, MessageKind::Data));
    ASSERT_TRUE(db.wait_for_rows("1"));
    db.server.psql("DROP TABLE event_log", db.name);
    (*store)->send(message(3, MessageKind::Data));
  }
  const Lines lines = logs.lines("vaskor_persistence");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "INFO PostgreSQL schema initialized");
  EXPECT_TRUE(lines[1].starts_with("ERROR Failed to flush PostgreSQL messages: ERROR: invalid byte sequence"))
      << lines[1];
  EXPECT_TRUE(lines[2].starts_with("ERROR Failed to flush PostgreSQL messages: ERROR: relation \"event_log\""))
      << lines[2];
  EXPECT_EQ(lines[3], "INFO PostgreSQL event store worker stopped");
}

TEST(EventLogWriter, AFailedFinalFlushIsLoggedAsSuch) {
  EventDb db;
  LogCapture logs;
  {
    auto store = EventLogStore::create(config_for(db, 1000, 60'000));
    ASSERT_TRUE(store) << store.error().message;
    db.server.psql("DROP TABLE event_log", db.name);
    (*store)->send(message(1, MessageKind::Data));
  }
  const Lines lines = logs.lines("vaskor_persistence");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].starts_with("ERROR Failed to flush PostgreSQL messages on shutdown: ERROR: relation"))
      << lines[1];
  EXPECT_EQ(lines[2], "INFO PostgreSQL event store worker stopped");
}

}  // namespace
}  // namespace vaskor::persistence
