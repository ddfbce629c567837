#include "persistence/connection_pool.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core_types/log.hpp"
#include "persistence/connection_text.hpp"
#include "persistence/log_targets.hpp"
#include "persistence/sql.hpp"

namespace vaskor::persistence {
namespace {

constexpr const char* kLogTarget = log_targets::kPersistence;

// Server notices ("relation already exists, skipping", ...) go to the log instead of
// libpq's default, standard error.
void log_notice(void*, const char* message) {
  VASKOR_LOG(log::Level::Debug, kLogTarget, std::string("server notice: ") + (message ? message : ""));
}

// True when the server or the network has closed `conn`: reads whatever is pending
// (a termination notice, then end of file) without sending anything.
bool is_closed(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) return true;
  const int fd = PQsocket(conn);
  if (fd < 0) return true;
  for (int round = 0; round < 8; ++round) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (ready == 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) return true;
    if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) return true;
    while (PGnotify* notify = PQnotifies(conn)) PQfreemem(notify);
  }
  return false;
}

}  // namespace

// ---- PooledConnection

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::exchange(other.conn_, nullptr)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() {
  if (conn_ && pool_) pool_->give_back(std::exchange(conn_, nullptr));
  pool_.reset();
}

// ---- ConnectionPool

ConnectionPool::ConnectionPool(Token, ConnInfo info, std::uint64_t max_size)
    : info_(std::move(info)), max_size_(max_size) {}

DbResult<std::shared_ptr<ConnectionPool>> ConnectionPool::create(ConnInfo info, std::uint64_t max_size) {
  if (max_size == 0) return std::unexpected(db_error("pool size must be at least 1"));
  return std::make_shared<ConnectionPool>(Token{}, std::move(info), max_size);
}

ConnectionPool::~ConnectionPool() {
  for (PGconn* conn : idle_) PQfinish(conn);
}

ConnectionPool::Status ConnectionPool::status() const {
  std::lock_guard lock(mutex_);
  return Status{max_size_, open_, idle_.size()};
}

void ConnectionPool::set_connect_timeout(std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(mutex_);
  connect_timeout_ = limit;
}

namespace {

// Opens without blocking past `limit`: libpq's own connect_timeout has a resolution of
// seconds and does not cover a server that accepts and then stays silent.
PGconn* connect_within(const std::string& text, std::chrono::milliseconds limit, bool& timed_out) {
  PGconn* conn = PQconnectStart(text.c_str());
  if (!conn || PQstatus(conn) == CONNECTION_BAD) return conn;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    if (sql::wait_socket(conn, state == PGRES_POLLING_READING, deadline) != sql::SocketWait::Ready) {
      timed_out = true;
      return conn;
    }
    state = PQconnectPoll(conn);
  }
  return conn;
}

}  // namespace

DbResult<pg_conn*> ConnectionPool::open_connection() const {
  if (info_.demands_tls)
    return std::unexpected(db_error(
        "could not open a new connection: the connection string requires an encrypted connection, and "
        "connections are made without TLS"));
  // Connections are never encrypted: sslmode and gssencmode are pinned to disable (a
  // string that demands encryption was refused above); every other setting is the
  // string's own, and nothing comes from libpq's environment variables (connection_text).
  ConnSettings settings{{"sslmode", "disable"}, {"gssencmode", "disable"}};
  for (const auto& [key, value] : info_.settings) {
    if (key == "sslmode" || key == "gssencmode") {
      const bool known = value == "disable" || value == "allow" || value == "prefer";
      if (known) continue;  // an unknown value goes through for libpq to refuse
    }
    settings.emplace_back(key, value);
  }
  const std::string text = connection_text(settings);
  std::optional<std::chrono::milliseconds> limit;
  {
    std::lock_guard lock(mutex_);
    limit = connect_timeout_;
  }
  bool timed_out = false;
  PGconn* conn = limit ? connect_within(text, *limit, timed_out) : PQconnectdb(text.c_str());
  if (!conn) return std::unexpected(db_error("could not open a new connection: out of memory"));
  if (timed_out) {
    PQfinish(conn);
    return std::unexpected(db_error("could not open a new connection: timeout expired"));
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    DbError failure = db_error("could not open a new connection: " + sql::error_text(conn, nullptr));
    PQfinish(conn);
    return std::unexpected(std::move(failure));
  }
  PQsetNoticeProcessor(conn, &log_notice, nullptr);
  sql::enable_statement_cache(conn);
  return conn;
}

DbResult<PooledConnection> ConnectionPool::get() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!idle_.empty()) {
      PGconn* conn = idle_.front();
      idle_.pop_front();
      if (!is_closed(conn)) return PooledConnection(shared_from_this(), conn);
      PQfinish(conn);  // found closed: replaced by a new one below
      --open_;
    }
    if (open_ < max_size_) break;
    slot_freed_.wait(lock);
  }
  ++open_;  // the slot is ours while the connection opens
  lock.unlock();
  auto opened = open_connection();
  if (!opened) {
    forget_one();
    return std::unexpected(std::move(opened.error()));
  }
  return PooledConnection(shared_from_this(), *opened);
}

void ConnectionPool::give_back(pg_conn* conn) {
  const bool reusable = PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE &&
                        PQpipelineStatus(conn) == PQ_PIPELINE_OFF;
  if (!reusable) {
    PQfinish(conn);
    forget_one();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(conn);
  }
  slot_freed_.notify_one();
}

void ConnectionPool::forget_one() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  slot_freed_.notify_one();
}

}  // namespace vaskor::persistence
