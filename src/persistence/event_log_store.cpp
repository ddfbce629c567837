#include "persistence/event_log_store.hpp"

#include <libpq-fe.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "core_types/log.hpp"
#include "persistence/event_batcher.hpp"
#include "persistence/sql.hpp"
#include "persistence/store_setup.hpp"

namespace vaskor::persistence {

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

constexpr const char* kLogTarget = "vaskor_persistence";

constexpr const char* kInsertEvent =
    "INSERT INTO event_log (message_id, kind, topic, priority, timestamp, correlation_id, reply_to, payload) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

// Inserts per pipeline round: bounds what either side buffers before the other reads.
constexpr std::size_t kPipelineChunk = 256;

void send_insert(PGconn* conn, const engine::Message& m, bool& ok) {
  const std::string_view kind = engine::stored_text(m.kind);
  std::optional<std::int64_t> correlation;
  if (m.correlation_id) correlation = static_cast<std::int64_t>(*m.correlation_id);
  sql::Params params;
  params.int8(static_cast<std::int64_t>(m.message_id))
      .text(kind)
      .text(m.topic)
      .int4(m.priority)
      .int8(static_cast<std::int64_t>(m.timestamp))
      .opt_int8(correlation)
      .opt_text(m.reply_to)
      .bytea(m.payload);
  ok = ok && PQsendQueryPrepared(conn, "", params.count(), params.values(), params.lengths(), params.formats(),
                                 1) == 1;
}

// Reads one pipelined command's result (and the NULL after it); keeps the first failure.
void read_command_result(PGconn* conn, std::optional<DbError>& failure) {
  PGresult* result = PQgetResult(conn);
  if (!result) {
    if (!failure) failure = db_error(sql::error_text(conn, nullptr));
    return;
  }
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_ABORTED && !failure)
    failure = db_error(sql::error_text(conn, result));
  PQclear(result);
  while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
}

// The inserts, then COMMIT, pipelined in chunks inside the open transaction. The insert is
// parsed once per flush (as the unnamed statement) and executed for every message. After
// the first failure nothing more is sent; the server skips the rest of its chunk.
DbResult<void> insert_and_commit(PGconn* conn, const std::vector<engine::Message>& batch) {
  if (PQenterPipelineMode(conn) != 1) return std::unexpected(db_error(sql::error_text(conn, nullptr)));
  static constexpr Oid kTypes[] = {sql::kInt8, sql::kText, sql::kText, sql::kInt4,
                                   sql::kInt8, sql::kInt8, sql::kText, sql::kBytea};
  std::optional<DbError> failure;
  for (std::size_t start = 0; start < batch.size() && !failure; start += kPipelineChunk) {
    const std::size_t end = std::min(batch.size(), start + kPipelineChunk);
    const bool last = end == batch.size();
    bool sent = true;
    std::size_t commands = 0;
    if (start == 0) {
      sent = PQsendPrepare(conn, "", kInsertEvent, 8, kTypes) == 1;
      ++commands;
    }
    for (std::size_t i = start; i < end && sent; ++i, ++commands) send_insert(conn, batch[i], sent);
    if (sent && last) {
      sent = PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
      ++commands;
    }
    if (!sent || PQpipelineSync(conn) != 1) {
      // The connection broke while sending; it is dropped when given back.
      return std::unexpected(db_error(sql::error_text(conn, nullptr)));
    }
    for (std::size_t i = 0; i < commands; ++i) read_command_result(conn, failure);
    PGresult* sync = PQgetResult(conn);
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) {
      if (!failure) failure = db_error(sql::error_text(conn, sync));
      PQclear(sync);
      return std::unexpected(std::move(*failure));
    }
    PQclear(sync);
  }
  PQexitPipelineMode(conn);
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

// The batch is emptied on every path once its transaction has begun.
struct ClearOnExit {
  std::vector<engine::Message>& batch;
  ~ClearOnExit() { batch.clear(); }
};

std::chrono::steady_clock::time_point steady_deadline(const MonotonicClock& clock, std::int64_t deadline_ns) {
  const std::int64_t wait = std::max<std::int64_t>(0, deadline_ns - clock.now_ns());
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
}

struct WriterState {
  std::shared_ptr<MessageChannel<engine::Message>> channel;
  std::shared_ptr<ConnectionPool> pool;
  PostgresEventStoreConfig config;
  std::shared_ptr<const MonotonicClock> clock;
};

void run_writer(WriterState state) {
  pthread_setname_np(pthread_self(), "vaskor-eventlog");
  const MonotonicClock& clock = *state.clock;
  EventBatcher batcher(state.config.batch_size, state.config.flush_interval_ms, clock.now_ns());
  auto flush = [&] {
    if (auto ok = flush_event_batch(*state.pool, batcher.batch()); !ok)
      VASKOR_LOG(log::Level::Error, kLogTarget, "Failed to flush PostgreSQL messages: " + ok.error().message);
    batcher.flushed(clock.now_ns());
  };
  for (;;) {
    std::optional<std::chrono::steady_clock::time_point> wake;
    if (const auto deadline = batcher.deadline_ns()) wake = steady_deadline(clock, *deadline);
    engine::Message message;
    switch (state.channel->receive(message, wake)) {
      case MessageChannel<engine::Message>::Received::Item:
        if (batcher.add(std::move(message), clock.now_ns())) flush();
        break;
      case MessageChannel<engine::Message>::Received::Timeout:
        if (batcher.due(clock.now_ns())) flush();
        break;
      case MessageChannel<engine::Message>::Received::Closed:
        if (auto ok = flush_event_batch(*state.pool, batcher.batch()); !ok)
          VASKOR_LOG(log::Level::Error, kLogTarget,
                     "Failed to flush PostgreSQL messages on shutdown: " + ok.error().message);
        VASKOR_LOG(log::Level::Info, kLogTarget, "PostgreSQL event store worker stopped");
        return;
    }
  }
}

}  // namespace

DbResult<void> flush_event_batch(ConnectionPool& pool, std::vector<engine::Message>& batch) {
  if (batch.empty()) return {};
  auto conn = pool.get();
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (auto begun = sql::exec_script(conn->get(), "BEGIN"); !begun) return begun;
  ClearOnExit clear{batch};
  auto written = insert_and_commit(conn->get(), batch);
  if (!written && PQtransactionStatus(conn->get()) != PQTRANS_IDLE &&
      PQpipelineStatus(conn->get()) == PQ_PIPELINE_OFF)
    (void)sql::exec_script(conn->get(), "ROLLBACK");
  return written;
}

DbResult<std::unique_ptr<EventLogStore>> EventLogStore::create(PostgresEventStoreConfig config,
                                                               std::shared_ptr<const MonotonicClock> clock) {
  static constexpr SetupTexts kTexts{nullptr, "failed to create connection pool", nullptr};
  auto opened = open_store_pool(config.connection_string, config.pool_size, kTexts);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto ok = apply_schema(opened->first.get(), kEventLogSchema); !ok)
    return std::unexpected(std::move(ok.error()));
  VASKOR_LOG(log::Level::Info, kLogTarget, "PostgreSQL schema initialized");
  std::unique_ptr<EventLogStore> store(new EventLogStore());
  store->channel_ = std::make_shared<MessageChannel<engine::Message>>();
  opened->first = PooledConnection();  // back to the pool, idle, before the writer may want it
  try {
    store->writer_ = std::thread(run_writer, WriterState{store->channel_, std::move(opened->pool), std::move(config),
                                                         std::move(clock)});
  } catch (const std::system_error& e) {
    return std::unexpected(db_error(std::string("could not start the event-log writer: ") + e.what()));
  }
  return store;
}

EventLogStore::~EventLogStore() {
  if (channel_) channel_->close();
  if (writer_.joinable()) writer_.join();
}

bool EventLogStore::send(engine::Message message) { return channel_->send(std::move(message)); }

}  // namespace vaskor::persistence
