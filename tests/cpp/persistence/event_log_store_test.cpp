#include "persistence/event_log_store.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "support/postgres_server.hpp"

namespace vaskor::persistence {
namespace {

using engine::Message;
using engine::MessageKind;
using vaskor::testing::LogCapture;
using vaskor::testing::PostgresServer;

// The pool logs the server's notices at Debug; these tests read what the stores say.
constexpr log::Level kLogLevel = log::Level::Info;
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
  // "count|distinct ids|first id|last id|rows out of order" of the stored messages.
  std::string summary() const {
    return server.scalar(
        "SELECT count(*) || '|' || count(DISTINCT message_id) || '|' || coalesce(min(message_id), -1) || '|' || "
        "coalesce(max(message_id), -1) || '|' || count(*) FILTER (WHERE message_id <= previous) FROM "
        "(SELECT message_id, lag(message_id) OVER (ORDER BY id) AS previous FROM event_log) AS t",
        name);
  }
  bool wait_for_rows(const std::string& expected, int timeout_ms = 5000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (count() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

constexpr std::chrono::milliseconds kTimeLimit{10'000};

TEST(FlushEventBatch, WritesTheBatchInOrderInOneTransaction) {
  EventDb db;
  auto pool = db.pool();
  EventBatch events{{message(1, MessageKind::Data), message(2, MessageKind::Command), message(3, MessageKind::System)}};
  auto& batch = events.messages;
  batch[1].correlation_id = 0x8000000000000005ull;  // above 2^63: stored as the negative value with its bits
  batch[1].reply_to = "replies";
  batch[1].priority = 255;
  batch[2].message_id = 0xffffffffffffffffull;
  ASSERT_TRUE(flush_event_batch(*pool, events, kTimeLimit));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(db.rows("message_id, kind, topic, priority, timestamp, correlation_id, reply_to, "
                    "encode(payload, 'hex'), created_at IS NOT NULL"),
            (Lines{"1|data|orders|1|1001|||007fff|t", "2|command|orders|255|1002|-9223372036854775803|replies|007fff|t",
                   "-1|system|orders|1|1003|||007fff|t"}));
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "1");
}

TEST(FlushEventBatch, AnEmptyBatchTakesNoConnection) {
  auto pool = pool_for("postgresql://postgres@127.0.0.1:1/postgres");
  EventBatch batch;
  EXPECT_TRUE(flush_event_batch(*pool, batch, kTimeLimit));
  EXPECT_EQ(pool->status().open, 0u);
}

TEST(FlushEventBatch, KeepsTheBatchWhenNoConnectionCanBeTaken) {
  auto pool = pool_for("postgresql://postgres@127.0.0.1:1/postgres");
  EventBatch batch{{message(1, MessageKind::Data), message(2, MessageKind::Event)}};
  auto flushed = flush_event_batch(*pool, batch, kTimeLimit);
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().message.starts_with("could not open a new connection: ")) << flushed.error().message;
  EXPECT_EQ(batch.messages.size(), 2u);
}

TEST(FlushEventBatch, KeepsTheBatchWhileTheServerCannotTakeIt) {
  EventDb db;
  auto pool = db.pool();
  db.server.psql("ALTER TABLE event_log RENAME TO event_log_away", db.name);
  EventBatch batch{{message(1, MessageKind::Data), message(2, MessageKind::Event)}};
  auto flushed = flush_event_batch(*pool, batch, kTimeLimit);
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message, "ERROR: relation \"event_log\" does not exist");
  EXPECT_EQ(batch.messages.size(), 2u);
  db.server.psql("ALTER TABLE event_log_away RENAME TO event_log", db.name);
  ASSERT_TRUE(flush_event_batch(*pool, batch, kTimeLimit));
  EXPECT_EQ(db.summary(), "2|2|1|2|0");
}

TEST(FlushEventBatch, ARefusedRowIsDroppedAloneAndLogged) {
  EventDb db;
  auto pool = db.pool();
  LogCapture logs(kLogLevel);
  // The server refuses a NUL inside a text.
  EventBatch batch{{message(1, MessageKind::Data), message(2, MessageKind::Data, std::string("bad\0topic", 9)),
                    message(3, MessageKind::Data)}};
  ASSERT_TRUE(flush_event_batch(*pool, batch, kTimeLimit));
  EXPECT_TRUE(batch.messages.empty());
  EXPECT_EQ(db.summary(), "2|2|1|3|0");
  EXPECT_EQ(logs.lines("vaskor_persistence"),
            Lines{"ERROR Dropped PostgreSQL message 2, refused by the server: ERROR: invalid byte sequence for "
                  "encoding \"UTF8\": 0x00"});
  // The connection went back usable (or was replaced): the next batch is written.
  EventBatch next{{message(4, MessageKind::Data)}};
  EXPECT_TRUE(flush_event_batch(*pool, next, kTimeLimit));
  EXPECT_EQ(db.count(), "3");
}

TEST(FlushEventBatch, LargeBatchesGoThroughInChunks) {
  EventDb db;
  auto pool = db.pool();
  EventBatch batch;
  for (std::uint64_t i = 0; i < 1000; ++i) batch.messages.push_back(message(i, MessageKind::Event));
  ASSERT_TRUE(flush_event_batch(*pool, batch, kTimeLimit));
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
  LogCapture logs(kLogLevel);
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

void send_range(EventLogStore& store, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t id = from; id < to; ++id) store.send(message(id, MessageKind::Event));
}

TEST(EventLogWriter, ClosingWritesWhatIsLeftInBatchesOfBatchSize) {
  EventDb db;
  LogCapture logs(kLogLevel);
  auto store = EventLogStore::create(config_for(db, 1000, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  send_range(**store, 0, 5000);
  store->reset();
  EXPECT_EQ(db.summary(), "5000|5000|0|4999|0");
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "5");
  EXPECT_EQ(logs.lines("vaskor_persistence"),
            (Lines{"INFO PostgreSQL schema initialized", "INFO PostgreSQL event store worker stopped"}));
}

TEST(EventLogWriter, RefusedRowsAreLoggedAndWhatTheServerCannotTakeIsKept) {
  EventDb db;
  LogCapture logs(kLogLevel);
  {
    auto store = EventLogStore::create(config_for(db, 1, 60'000));
    ASSERT_TRUE(store) << store.error().message;
    (*store)->send(message(1, MessageKind::Data, std::string("\0", 1)));
    (*store)->send(message(2, MessageKind::Data));
    ASSERT_TRUE(db.wait_for_rows("1"));
    db.server.psql("DROP TABLE event_log", db.name);
    (*store)->send(message(3, MessageKind::Data));
  }
  Lines lines = logs.lines("vaskor_persistence");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "INFO PostgreSQL schema initialized");
  EXPECT_TRUE(lines[1].starts_with("ERROR Dropped PostgreSQL message 1, refused by the server: ERROR: invalid byte"))
      << lines[1];
  // Message 3 failed once or not at all before the close, and then on the way out.
  lines.erase(lines.begin(), lines.end() - 3);
  EXPECT_EQ(lines, (Lines{"ERROR Failed to flush PostgreSQL messages on shutdown: ERROR: relation \"event_log\" does "
                          "not exist",
                          "ERROR 1 PostgreSQL messages were not written before shutdown",
                          "INFO PostgreSQL event store worker stopped"}));
}

// Holds a lock, until released: by default one on event_log that stops every write to it.
class HeldLock {
 public:
  explicit HeldLock(const EventDb& db, const char* take = "BEGIN; LOCK TABLE event_log IN SHARE MODE")
      : conn_(PQconnectdb(db.server.keyvalue(db.name).c_str())) {
    PQclear(PQexec(conn_, take));
  }
  ~HeldLock() { release(); }
  void release() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

 private:
  PGconn* conn_;
};

// Waits until the writer's COPY waits for the table lock.
bool wait_for_blocked_writer(const EventDb& db) {
  for (int waited = 0; waited < 5000; waited += 20) {
    if (db.server.scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db.name +
                         "' AND wait_event_type = 'Lock' AND query LIKE '%COPY event_log%'") == "1")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(EventLogWriterFaults, ABatchCutOffByAServerRestartIsWrittenOnceAfterIt) {
  EventDb db;
  auto store = EventLogStore::create(config_for(db, 1000, 50));
  ASSERT_TRUE(store) << store.error().message;
  send_range(**store, 0, 1000);
  ASSERT_TRUE(db.wait_for_rows("1000"));
  {
    HeldLock lock(db);
    send_range(**store, 1000, 2000);
    ASSERT_TRUE(wait_for_blocked_writer(db));
    db.server.stop();
  }
  send_range(**store, 2000, 3000);
  db.server.restart();
  ASSERT_TRUE(db.wait_for_rows("3000", 20'000)) << db.summary();
  store->reset();
  EXPECT_EQ(db.summary(), "3000|3000|0|2999|0");
}

TEST(EventLogWriterFaults, ABatchWhoseConnectionIsKilledIsWrittenOnce) {
  EventDb db;
  LogCapture logs(kLogLevel);
  auto store = EventLogStore::create(config_for(db, 1000, 50));
  ASSERT_TRUE(store) << store.error().message;
  send_range(**store, 0, 1000);
  ASSERT_TRUE(db.wait_for_rows("1000"));
  {
    HeldLock lock(db);
    send_range(**store, 1000, 2000);
    ASSERT_TRUE(wait_for_blocked_writer(db));
    EXPECT_EQ(db.server.kill_backends(db.name, "%COPY event_log%"), 1);
  }
  send_range(**store, 2000, 3000);
  ASSERT_TRUE(db.wait_for_rows("3000", 20'000)) << db.summary();
  store->reset();
  EXPECT_EQ(db.summary(), "3000|3000|0|2999|0");
  // The broken connection was replaced at once: no flush failed.
  EXPECT_EQ(logs.lines("vaskor_persistence"),
            (Lines{"INFO PostgreSQL schema initialized", "INFO PostgreSQL event store worker stopped"}));
}

TEST(EventLogWriterFaults, RefusedRowsInTheMiddleOfABatchAreTheOnlyOnesLost) {
  EventDb db;
  LogCapture logs(kLogLevel);
  auto store = EventLogStore::create(config_for(db, 100, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  for (std::uint64_t id = 0; id < 300; ++id) {
    const bool refused = id == 150 || id == 151 || id == 190;
    (*store)->send(message(id, MessageKind::Event, refused ? std::string("x\0", 2) : "orders"));
  }
  ASSERT_TRUE(db.wait_for_rows("297"));
  store->reset();
  EXPECT_EQ(db.summary(), "297|297|0|299|0");
  EXPECT_EQ(db.server.scalar("SELECT count(*) FROM event_log WHERE message_id IN (150, 151, 190)", db.name), "0");
  const std::string reason = ", refused by the server: ERROR: invalid byte sequence for encoding \"UTF8\": 0x00";
  EXPECT_EQ(logs.lines("vaskor_persistence"),
            (Lines{"INFO PostgreSQL schema initialized", "ERROR Dropped PostgreSQL message 150" + reason,
                   "ERROR Dropped PostgreSQL message 151" + reason, "ERROR Dropped PostgreSQL message 190" + reason,
                   "INFO PostgreSQL event store worker stopped"}));
}

// Each row's transaction, the outer one where a row was written under a savepoint.
constexpr const char* kNoteTransaction = "ALTER TABLE event_log ADD COLUMN tx xid8 DEFAULT pg_current_xact_id()";

// A deferred check that a row's correlation_id names a stored message, and every fourth
// message naming the next one, in the same batch. The batch with a refused row is
// written again with that check left to its COMMIT, where the later row is there: only
// the refused row is lost.
TEST(EventLogWriterFaults, ARowMayRelyOnALaterRowOfItsBatch) {
  EventDb db;
  db.server.psql(std::string(kNoteTransaction) +
                     "; CREATE FUNCTION needs_correlated() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                     "IF NOT EXISTS (SELECT 1 FROM event_log WHERE message_id = NEW.correlation_id) THEN "
                     "RAISE EXCEPTION 'message % names no stored message', NEW.message_id "
                     "USING ERRCODE = 'foreign_key_violation'; END IF; RETURN NULL; END $$; "
                     "CREATE CONSTRAINT TRIGGER needs_correlated AFTER INSERT ON event_log "
                     "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.correlation_id IS NOT NULL) "
                     "EXECUTE FUNCTION needs_correlated()",
                 db.name);
  LogCapture logs(kLogLevel);
  auto store = EventLogStore::create(config_for(db, 100, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  for (std::uint64_t id = 0; id < 1000; ++id) {
    Message m = message(id, MessageKind::Event, id == 150 ? std::string("x\0", 2) : "orders");
    if (id % 4 == 0) m.correlation_id = id + 1;
    (*store)->send(std::move(m));
  }
  ASSERT_TRUE(db.wait_for_rows("999")) << db.summary();
  store->reset();
  EXPECT_EQ(db.summary(), "999|999|0|999|0");
  EXPECT_EQ(db.server.scalar("SELECT count(*) FROM event_log WHERE message_id = 150", db.name), "0");
  EXPECT_EQ(db.server.scalar("SELECT count(*) FROM event_log WHERE correlation_id IS NOT NULL", db.name), "250");
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT tx) FROM event_log", db.name), "10");
  EXPECT_EQ(logs.lines("vaskor_persistence"),
            (Lines{"INFO PostgreSQL schema initialized",
                   "ERROR Dropped PostgreSQL message 150, refused by the server: ERROR: invalid byte sequence for "
                   "encoding \"UTF8\": 0x00",
                   "INFO PostgreSQL event store worker stopped"}));
}

TEST(EventLogWriterFaults, RowsRefusedAtCommitAreTheOnlyOnesLost) {
  // A deferred check refuses messages 0, 100, 150, 199 and 999 at COMMIT: the first of the
  // first batch, the first, a middle and the last of the second, the last of the last.
  const std::string refuse =
      "CREATE FUNCTION refuse_some() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.message_id IN (0, 100, 150, 199, 999) THEN "
      "RAISE EXCEPTION 'message % refused', NEW.message_id USING ERRCODE = 'check_violation'; END IF; "
      "RETURN NULL; END $$; "
      "CREATE CONSTRAINT TRIGGER refuse_some AFTER INSERT ON event_log DEFERRABLE INITIALLY DEFERRED "
      "FOR EACH ROW EXECUTE FUNCTION refuse_some()";
  // Puts the check back to the commit whenever a row is inserted, whatever the session set.
  const std::string keep_deferred =
      "CREATE FUNCTION keep_deferred() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "SET CONSTRAINTS ALL DEFERRED; RETURN NEW; END $$; "
      "CREATE TRIGGER keep_deferred BEFORE INSERT ON event_log FOR EACH ROW EXECUTE FUNCTION keep_deferred()";
  struct Case {
    const char* name;
    std::string setup;
    const char* transactions;
  };
  // Kept deferred, the three batches with a refused row go one row per transaction:
  // 99 + 97 + 99 rows, beside the seven other batches.
  for (const Case& c : {Case{"deferred", refuse, "10"}, Case{"kept deferred", refuse + "; " + keep_deferred, "302"}}) {
    SCOPED_TRACE(c.name);
    EventDb db;
    db.server.psql(std::string(kNoteTransaction) + "; " + c.setup, db.name);
    LogCapture logs(kLogLevel);
    auto store = EventLogStore::create(config_for(db, 100, 60'000));
    ASSERT_TRUE(store) << store.error().message;
    send_range(**store, 0, 1000);
    ASSERT_TRUE(db.wait_for_rows("995")) << db.summary();
    store->reset();
    EXPECT_EQ(db.summary(), "995|995|1|998|0");
    EXPECT_EQ(db.server.scalar("SELECT count(*) FROM event_log WHERE message_id IN (0, 100, 150, 199, 999)", db.name),
              "0");
    EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT tx) FROM event_log", db.name), c.transactions);
    Lines expected{"INFO PostgreSQL schema initialized"};
    for (const char* id : {"0", "100", "150", "199", "999"})
      expected.push_back(std::string("ERROR Dropped PostgreSQL message ") + id +
                         ", refused by the server: ERROR: message " + id + " refused");
    expected.push_back("INFO PostgreSQL event store worker stopped");
    EXPECT_EQ(logs.lines("vaskor_persistence"), expected);
  }
}

TEST(EventLogWriterFaults, WhatCannotBeWrittenAtCloseIsCounted) {
  EventDb db;
  LogCapture logs(kLogLevel);
  auto store = EventLogStore::create(config_for(db, 100, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  send_range(**store, 0, 250);
  ASSERT_TRUE(db.wait_for_rows("200"));
  db.server.stop();
  send_range(**store, 250, 269);
  store->reset();
  db.server.restart();
  EXPECT_EQ(db.summary(), "200|200|0|199|0");
  const Lines lines = logs.lines("vaskor_persistence");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[1].starts_with("ERROR Failed to flush PostgreSQL messages on shutdown: could not open a new "
                                   "connection: "))
      << lines[1];
  EXPECT_EQ(lines[2], "ERROR 69 PostgreSQL messages were not written before shutdown");
  EXPECT_EQ(lines[3], "INFO PostgreSQL event store worker stopped");
}

TEST(EventLogWriterFaults, ACloseEndsAtTheFirstBatchItCannotWrite) {
  EventDb db;
  // The batch from message 2000 on waits for a lock the test holds until the server stops.
  db.server.psql(
      "CREATE FUNCTION wait_at_2000() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.message_id = 2000 THEN PERFORM pg_advisory_xact_lock(42); END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER wait_at_2000 BEFORE INSERT ON event_log FOR EACH ROW EXECUTE FUNCTION wait_at_2000()",
      db.name);
  HeldLock lock(db, "SELECT pg_advisory_lock(42)");
  LogCapture logs(kLogLevel);
  auto store = EventLogStore::create(config_for(db, 1000, 60'000));
  ASSERT_TRUE(store) << store.error().message;
  send_range(**store, 0, 5000);
  std::thread closer([&] { store->reset(); });
  const bool blocked = wait_for_blocked_writer(db);
  db.server.stop();
  closer.join();
  db.server.restart();
  ASSERT_TRUE(blocked);
  EXPECT_EQ(db.summary(), "2000|2000|0|1999|0");
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "2");
  // The failed batch and the two never tried.
  Lines lines = logs.lines("vaskor_persistence");
  ASSERT_GE(lines.size(), 4u);
  lines.erase(lines.begin(), lines.end() - 3);
  EXPECT_TRUE(lines[0].starts_with("ERROR Failed to flush PostgreSQL messages on shutdown: ")) << lines[0];
  EXPECT_EQ(lines[1], "ERROR 3000 PostgreSQL messages were not written before shutdown");
  EXPECT_EQ(lines[2], "INFO PostgreSQL event store worker stopped");
}

TEST(EventLogWriterFaults, WhileTheServerIsAwayOnlyTheNewestMessagesAreKept) {
  EventDb db;
  LogCapture logs(kLogLevel);
  PostgresEventStoreConfig config = config_for(db, 1000, 20);
  config.max_kept_messages = 100;
  auto store = EventLogStore::create(config);
  ASSERT_TRUE(store) << store.error().message;
  db.server.stop();
  send_range(**store, 0, 250);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send_range(**store, 250, 260);
  db.server.restart();
  ASSERT_TRUE(db.wait_for_rows("100", 20'000)) << db.summary();
  store->reset();
  EXPECT_EQ(db.summary(), "100|100|160|259|0");
  std::uint64_t dropped = 0;
  for (const std::string& line : logs.lines("vaskor_persistence")) {
    const std::string prefix = "ERROR Dropped ";
    if (!line.starts_with(prefix) || line.find(" PostgreSQL messages, the oldest: more than 100 were waiting") ==
                                         std::string::npos)
      continue;
    dropped += std::stoull(line.substr(prefix.size()));
  }
  EXPECT_EQ(dropped, 160u);
}

TEST(EventLogWriterFaults, AWriteBlockedPastItsTimeLimitIsGivenUpAndDoneOnceLater) {
  EventDb db;
  LogCapture logs(kLogLevel);
  PostgresEventStoreConfig config = config_for(db, 100, 20);
  config.write_timeout_ms = 300;
  auto store = EventLogStore::create(config);
  ASSERT_TRUE(store) << store.error().message;
  {
    HeldLock lock(db);
    send_range(**store, 0, 100);
    ASSERT_TRUE(wait_for_blocked_writer(db));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ASSERT_TRUE(db.wait_for_rows("100", 20'000)) << db.summary();
  store->reset();
  EXPECT_EQ(db.summary(), "100|100|0|99|0");
  const Lines lines = logs.lines("vaskor_persistence");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR Failed to flush PostgreSQL messages: timeout expired"),
            lines.end());
}

TEST(EventLogWriterFaults, ABatchWhoseCommitRanOnUnseenIsNotWrittenAgain) {
  EventDb db;
  // Commits of event_log rows take a second (a deferred trigger, once per transaction),
  // longer than the writer waits: the writer gives the connection up while the COMMIT runs.
  db.server.psql(
      "CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF current_setting('test.slowed', true) IS DISTINCT FROM 'yes' THEN "
      "PERFORM set_config('test.slowed', 'yes', true); PERFORM pg_sleep(1); END IF; RETURN NULL; END $$; "
      "CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON event_log DEFERRABLE INITIALLY DEFERRED "
      "FOR EACH ROW EXECUTE FUNCTION slow_commit()",
      db.name);
  LogCapture logs(kLogLevel);
  PostgresEventStoreConfig config = config_for(db, 100, 20);
  config.write_timeout_ms = 300;
  auto store = EventLogStore::create(config);
  ASSERT_TRUE(store) << store.error().message;
  send_range(**store, 0, 100);
  ASSERT_TRUE(db.wait_for_rows("100", 10'000)) << db.summary();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time to write it again, were it to
  store->reset();
  EXPECT_EQ(db.summary(), "100|100|0|99|0");
  EXPECT_EQ(db.server.scalar("SELECT count(DISTINCT xmin::text) FROM event_log", db.name), "1");
  // The connection that timed out was replaced at once, and the lookup found the commit
  // still running until it ended.
  const Lines lines = logs.lines("vaskor_persistence");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR Failed to flush PostgreSQL messages: an earlier commit of these messages is still running"),
            lines.end());
}

}  // namespace
}  // namespace vaskor::persistence
