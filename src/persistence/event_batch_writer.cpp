#include "persistence/event_batch_writer.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core_types/log.hpp"
#include "persistence/log_targets.hpp"
#include "persistence/sql.hpp"

namespace vaskor::persistence {
namespace {

constexpr const char* kLogTarget = log_targets::kPersistence;

// One simple-query message: the transaction's id comes back before any row is sent (it
// is what an in-doubt commit is looked up by), and the COMMIT runs as soon as the data
// ends, so a batch costs two round trips however large it is.
constexpr const char* kCopyScript =
    "BEGIN; SELECT pg_current_xact_id()::text; "
    "COPY event_log (message_id, kind, topic, priority, timestamp, correlation_id, reply_to, payload) "
    "FROM STDIN (FORMAT binary); COMMIT";

constexpr const char* kInsertEvent =
    "INSERT INTO event_log (message_id, kind, topic, priority, timestamp, correlation_id, reply_to, payload) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

// Rows sent ahead of their results when a refused batch is written row by row.
constexpr std::size_t kRowWindow = 64;
// COPY data is handed to libpq in pieces of about this size.
constexpr std::size_t kCopyPiece = 64 * 1024;

// Why a write failed, which decides what happens to the batch.
enum class Failure {
  Connection,  // the connection broke or timed out: keep the batch (in doubt once its COMMIT may have run)
  Refused,     // the server refused a row's data: write row by row, drop the refused rows
  Transient,   // anything else the server reported (no table, no permission, out of space,
               // conflicts, a cancel): keep the batch and try again later
};

struct WriteError {
  DbError error;
  Failure kind;
};
using WriteResult = std::expected<void, WriteError>;

Failure classify(PGconn* conn, const PGresult* result) {
  if (PQstatus(conn) != CONNECTION_OK) return Failure::Connection;
  const std::string_view code = sql::sqlstate(result);
  if (code.size() != 5) return Failure::Connection;  // not the server's word: the connection cannot be trusted
  const std::string_view group = code.substr(0, 2);
  if (group == "08" || code == "57P01" || code == "57P02" || code == "57P03") return Failure::Connection;
  // Data exceptions, integrity violations, a row over a limit: the row's own fault.
  if (group == "22" || group == "23" || group == "54") return Failure::Refused;
  return Failure::Transient;
}

std::unexpected<WriteError> failed(PGconn* conn, const PGresult* result) {
  return std::unexpected(WriteError{db_error(sql::error_text(conn, result)), classify(conn, result)});
}

std::unexpected<WriteError> broken(DbError error) {
  return std::unexpected(WriteError{std::move(error), Failure::Connection});
}

bool ok(const sql::Result& result) {
  const ExecStatusType status = PQresultStatus(result.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Reads the remaining results of a command up to its end.
std::expected<void, WriteError> drain(PGconn* conn, sql::Deadline deadline) {
  for (;;) {
    auto next = sql::next_result_within(conn, deadline);
    if (!next) return broken(std::move(next.error()));
    if (!*next) return {};
  }
}

void roll_back(PGconn* conn, sql::Deadline deadline) {
  // A connection left in pipeline mode or in a transaction is closed by the pool instead.
  if (PQstatus(conn) != CONNECTION_OK || PQpipelineStatus(conn) != PQ_PIPELINE_OFF ||
      PQtransactionStatus(conn) != PQTRANS_INERROR)
    return;
  (void)sql::exec_within(conn, "ROLLBACK", sql::Params(), deadline);  // else the pool drops the connection
}

// ---- binary COPY rows

void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_field(std::string& out, std::string_view bytes) {
  put_be(out, static_cast<std::uint32_t>(bytes.size()), 4);
  out.append(bytes);
}

void put_null(std::string& out) { put_be(out, 0xffffffffu, 4); }

void put_int8(std::string& out, std::uint64_t bits) {
  put_be(out, 8, 4);
  put_be(out, bits, 8);
}

void put_row(std::string& out, const engine::Message& m) {
  put_be(out, 8, 2);  // fields
  put_int8(out, m.message_id);
  put_field(out, engine::stored_text(m.kind));
  put_field(out, m.topic);
  put_be(out, 4, 4);
  put_be(out, m.priority, 4);
  put_int8(out, m.timestamp);
  if (m.correlation_id) put_int8(out, *m.correlation_id);
  else put_null(out);
  if (m.reply_to) put_field(out, *m.reply_to);
  else put_null(out);
  put_field(out, std::string_view(reinterpret_cast<const char*>(m.payload.data()), m.payload.size()));
}

std::expected<void, WriteError> put_copy(PGconn* conn, std::string& data, sql::Deadline deadline) {
  for (;;) {
    const int queued = PQputCopyData(conn, data.data(), static_cast<int>(data.size()));
    if (queued == 1) break;
    if (queued < 0) return broken(db_error(sql::error_text(conn, nullptr)));
    if (auto sent = sql::flush_within(conn, deadline); !sent) return broken(std::move(sent.error()));
  }
  data.clear();
  return {};
}

// The reply to the copy script up to the COPY itself; fills `xid`.
std::expected<void, WriteError> start_copy(PGconn* conn, sql::Deadline deadline, std::string& xid) {
  if (PQsendQuery(conn, kCopyScript) != 1) return broken(db_error(sql::error_text(conn, nullptr)));
  for (int step = 0; step < 3; ++step) {
    auto next = sql::next_result_within(conn, deadline);
    if (!next) return broken(std::move(next.error()));
    if (!*next) return broken(db_error("unexpected end of the server's reply"));
    const ExecStatusType status = PQresultStatus(next->get());
    if (status == PGRES_COPY_IN && step == 2) return {};
    if (status == PGRES_TUPLES_OK && step == 1 && PQntuples(next->get()) == 1) {
      xid = PQgetvalue(next->get(), 0, 0);
      continue;
    }
    if (status == PGRES_COMMAND_OK && step == 0) continue;
    auto failure = failed(conn, next->get());
    if (auto drained = drain(conn, deadline); !drained) return std::unexpected(std::move(drained.error()));
    return failure;
  }
  return broken(db_error("unexpected reply from the server"));
}

WriteResult copy_batch(PGconn* conn, std::span<const engine::Message> messages, sql::Deadline deadline,
                       std::string& xid) {
  if (auto started = start_copy(conn, deadline, xid); !started) return started;
  std::string data("PGCOPY\n\xff\r\n\0", 11);
  put_be(data, 0, 4);  // flags
  put_be(data, 0, 4);  // header extension
  for (const engine::Message& m : messages) {
    put_row(data, m);
    if (data.size() >= kCopyPiece)
      if (auto put = put_copy(conn, data, deadline); !put) return put;
  }
  put_be(data, 0xffff, 2);  // end of rows
  if (auto put = put_copy(conn, data, deadline); !put) return put;
  for (;;) {
    const int ended = PQputCopyEnd(conn, nullptr);
    if (ended == 1) break;
    if (ended < 0) return broken(db_error(sql::error_text(conn, nullptr)));
    if (auto sent = sql::flush_within(conn, deadline); !sent) return broken(std::move(sent.error()));
  }
  // The COPY's result, the COMMIT's, then the end.
  std::optional<std::unexpected<WriteError>> failure;
  for (;;) {
    auto next = sql::next_result_within(conn, deadline);
    if (!next) return broken(std::move(next.error()));
    if (!*next) break;
    if (!ok(*next) && !failure) failure = failed(conn, next->get());
  }
  if (failure) return *failure;
  return {};
}

// ---- row by row, after the server refused the batch

std::expected<sql::Result, WriteError> command_result(PGconn* conn, sql::Deadline deadline) {
  auto result = sql::next_result_within(conn, deadline);
  if (!result) return broken(std::move(result.error()));
  if (!*result) return broken(db_error("unexpected end of the server's reply"));
  if (auto drained = drain(conn, deadline); !drained) return std::unexpected(std::move(drained.error()));
  return std::move(*result);
}

std::expected<void, WriteError> sync_result(PGconn* conn, sql::Deadline deadline) {
  auto result = sql::next_result_within(conn, deadline);
  if (!result) return broken(std::move(result.error()));
  if (!*result || PQresultStatus(result->get()) != PGRES_PIPELINE_SYNC)
    return broken(db_error("unexpected reply from the server"));
  return {};
}

bool send(PGconn* conn, const char* statement, int result_format = 1) {
  return PQsendQueryParams(conn, statement, 0, nullptr, nullptr, nullptr, nullptr, result_format) == 1;
}

bool send_insert(PGconn* conn, const engine::Message& m) {
  std::optional<std::int64_t> correlation;
  if (m.correlation_id) correlation = static_cast<std::int64_t>(*m.correlation_id);
  sql::Params params;
  params.int8(static_cast<std::int64_t>(m.message_id))
      .text(engine::stored_text(m.kind))
      .text(m.topic)
      .int4(m.priority)
      .int8(static_cast<std::int64_t>(m.timestamp))
      .opt_int8(correlation)
      .opt_text(m.reply_to)
      .bytea(m.payload);
  return PQsendQueryParams(conn, kInsertEvent, params.count(), params.types(), params.values(), params.lengths(),
                           params.formats(), 1) == 1;
}

void log_refused(const engine::Message& m, const DbError& reason) {
  char id[24];
  const auto end = std::to_chars(id, id + sizeof id, m.message_id).ptr;
  VASKOR_LOG(log::Level::Error, kLogTarget,
             "Dropped PostgreSQL message " + std::string(id, end) + ", refused by the server: " + reason.message);
}

// When a row's checks run in a rewrite.
enum class Checks {
  AsDeclared,  // deferred ones at COMMIT, so a row may rely on a later row of the batch
  Immediate,   // all at the row, so a row refused only at COMMIT is refused at its savepoint
};

// One transaction again, each row under a savepoint so that a refused one is undone
// alone. Refused rows are logged and taken out of the batch whatever the outcome.
WriteResult write_row_by_row(PGconn* conn, EventBatch& batch, sql::Deadline deadline, std::string& xid,
                             Checks checks) {
  std::vector<bool> refused(batch.messages.size(), false);
  auto remove_refused = [&] {
    std::size_t i = 0;
    std::erase_if(batch.messages, [&](const engine::Message&) { return refused[i++]; });
  };
  auto run = [&]() -> WriteResult {
    if (PQenterPipelineMode(conn) != 1) return broken(db_error(sql::error_text(conn, nullptr)));
    const bool immediate = checks == Checks::Immediate;
    if (!send(conn, "BEGIN") || (immediate && !send(conn, "SET CONSTRAINTS ALL IMMEDIATE")) ||
        !send(conn, "SELECT pg_current_xact_id()::text", 0) || PQpipelineSync(conn) != 1)
      return broken(db_error(sql::error_text(conn, nullptr)));
    const int steps = immediate ? 3 : 2;
    for (int step = 0; step < steps; ++step) {
      auto result = command_result(conn, deadline);
      if (!result) return std::unexpected(std::move(result.error()));
      if (!ok(*result)) return failed(conn, result->get());
      if (step == steps - 1) xid = PQgetvalue(result->get(), 0, 0);
    }
    if (auto synced = sync_result(conn, deadline); !synced) return synced;
    const std::size_t n = batch.messages.size();
    for (std::size_t next = 0; next < n;) {
      const std::size_t end = std::min(n, next + kRowWindow);
      for (std::size_t i = next; i < end; ++i) {
        if (!send(conn, "SAVEPOINT event_row") || !send_insert(conn, batch.messages[i]) ||
            !send(conn, "RELEASE SAVEPOINT event_row") || PQpipelineSync(conn) != 1)
          return broken(db_error(sql::error_text(conn, nullptr)));
      }
      std::optional<std::size_t> failed_at;
      std::optional<std::unexpected<WriteError>> failure;
      for (std::size_t i = next; i < end; ++i) {
        for (int step = 0; step < 3; ++step) {
          auto result = command_result(conn, deadline);
          if (!result) return std::unexpected(std::move(result.error()));
          if (failed_at || ok(*result)) continue;
          failed_at = i;
          failure = failed(conn, result->get());
          // Only a refused insert is the row's fault; a failed savepoint is not.
          if (step != 1 && failure->error().kind == Failure::Refused) failure->error().kind = Failure::Transient;
        }
        if (auto synced = sync_result(conn, deadline); !synced) return synced;
      }
      if (!failed_at) {
        next = end;
        continue;
      }
      if (failure->error().kind != Failure::Refused) return *failure;
      refused[*failed_at] = true;
      log_refused(batch.messages[*failed_at], failure->error().error);
      if (!send(conn, "ROLLBACK TO SAVEPOINT event_row") || !send(conn, "RELEASE SAVEPOINT event_row") ||
          PQpipelineSync(conn) != 1)
        return broken(db_error(sql::error_text(conn, nullptr)));
      for (int step = 0; step < 2; ++step) {
        auto result = command_result(conn, deadline);
        if (!result) return std::unexpected(std::move(result.error()));
        if (!ok(*result)) return failed(conn, result->get());
      }
      if (auto synced = sync_result(conn, deadline); !synced) return synced;
      next = *failed_at + 1;
    }
    if (!send(conn, "COMMIT") || PQpipelineSync(conn) != 1) return broken(db_error(sql::error_text(conn, nullptr)));
    auto committed = command_result(conn, deadline);
    if (!committed) return std::unexpected(std::move(committed.error()));
    if (auto synced = sync_result(conn, deadline); !synced) return synced;
    if (PQexitPipelineMode(conn) != 1) return broken(db_error(sql::error_text(conn, nullptr)));
    if (!ok(*committed)) return failed(conn, committed->get());
    return {};
  };
  WriteResult written = run();
  remove_refused();
  if (written) batch.messages.clear();
  return written;
}

// Each row in a transaction of its own, for a batch whose row-by-row COMMIT was refused
// all the same (a check the server keeps to the commit whatever the session asks). A row
// whose own transaction is refused is dropped and logged; any other failure stops with
// the rest kept, the row being written in doubt once its COMMIT may have run.
WriteResult write_each_alone(PGconn* conn, EventBatch& batch, sql::Deadline deadline) {
  std::size_t done = 0;
  WriteResult written;
  for (; done < batch.messages.size(); ++done) {
    std::string xid;
    written = copy_batch(conn, std::span(batch.messages).subspan(done, 1), deadline, xid);
    if (written) continue;
    if (written.error().kind == Failure::Connection) {
      if (!xid.empty()) {
        batch.in_doubt = 1;
        batch.in_doubt_xid = std::move(xid);
      }
      break;
    }
    roll_back(conn, deadline);
    if (written.error().kind != Failure::Refused) break;
    log_refused(batch.messages[done], written.error().error);
    written = {};
  }
  batch.messages.erase(batch.messages.begin(), batch.messages.begin() + static_cast<std::ptrdiff_t>(done));
  return written;
}

// ---- a commit in doubt

// Drops the in-doubt messages when their transaction committed; keeps them (to be
// written again) when it did not. Fails while it is still running.
WriteResult settle_in_doubt(PGconn* conn, EventBatch& batch, sql::Deadline deadline) {
  sql::Params params;
  params.text(batch.in_doubt_xid);
  auto status = sql::exec_within(conn, "SELECT pg_xact_status($1::xid8)", params, deadline);
  if (!status) {
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE)
      return broken(std::move(status.error()));
    // "is in the future": the server lost it with its last crash, so it did not commit.
    if (status.error().message.find("is in the future") == std::string::npos)
      return std::unexpected(WriteError{std::move(status.error()), Failure::Transient});
  } else if (!PQgetisnull(status->get(), 0, 0)) {
    const std::string_view state(PQgetvalue(status->get(), 0, 0), PQgetlength(status->get(), 0, 0));
    if (state == "in progress")
      return std::unexpected(
          WriteError{db_error("an earlier commit of these messages is still running"), Failure::Transient});
    if (state == "committed")
      batch.messages.erase(batch.messages.begin(), batch.messages.begin() + static_cast<std::ptrdiff_t>(batch.in_doubt));
  }
  batch.in_doubt = 0;
  batch.in_doubt_xid.clear();
  return {};
}

WriteResult write_once(PGconn* conn, EventBatch& batch, sql::Deadline deadline) {
  if (batch.in_doubt > 0) {
    if (auto settled = settle_in_doubt(conn, batch, deadline); !settled) return settled;
    if (batch.messages.empty()) return {};
  }
  std::string xid;
  WriteResult written = copy_batch(conn, batch.messages, deadline, xid);
  if (written) {
    batch.messages.clear();
    return written;
  }
  // Refused: row by row with the checks as declared. Refused again at that COMMIT, a
  // deferred check failed: again with every check at its row. Refused even then (a
  // check the server keeps to the commit), one row per transaction.
  for (const Checks checks : {Checks::AsDeclared, Checks::Immediate}) {
    if (written || written.error().kind != Failure::Refused) break;
    roll_back(conn, deadline);
    xid.clear();
    written = write_row_by_row(conn, batch, deadline, xid, checks);
  }
  if (written) return written;
  if (written.error().kind == Failure::Refused) {
    roll_back(conn, deadline);
    return write_each_alone(conn, batch, deadline);
  }
  if (written.error().kind == Failure::Connection) {
    if (!xid.empty() && !batch.messages.empty()) {
      batch.in_doubt = batch.messages.size();
      batch.in_doubt_xid = std::move(xid);
    }
  } else {
    roll_back(conn, deadline);
  }
  return written;
}

}  // namespace

void EventBatch::drop_oldest(std::size_t count) {
  count = std::min(count, messages.size());
  messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(count));
  in_doubt -= std::min(in_doubt, count);
  if (in_doubt == 0) in_doubt_xid.clear();
}

DbResult<void> flush_event_batch(ConnectionPool& pool, EventBatch& batch, std::chrono::milliseconds time_limit) {
  if (batch.messages.empty()) return {};
  for (int attempt = 0;; ++attempt) {
    auto conn = pool.get();
    if (!conn) return std::unexpected(std::move(conn.error()));
    PGconn* c = conn->get();
    PQsetnonblocking(c, 1);
    WriteResult written = write_once(c, batch, std::chrono::steady_clock::now() + time_limit);
    PQsetnonblocking(c, 0);
    if (written) return {};
    // A connection that broke (perhaps one the server had already closed) is replaced
    // once at once; the batch is not lost either way.
    if (written.error().kind != Failure::Connection || attempt > 0) return std::unexpected(written.error().error);
  }
}

}  // namespace vaskor::persistence
