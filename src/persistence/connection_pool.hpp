// A small pool of PostgreSQL connections shared by one store: at most `max_size` open
// at once, opened on demand, idle ones handed out first in first out, a caller waits
// without limit for a free slot, and a pooled connection is only checked for being
// closed (never probed with a statement) before it is handed out again. Each connection
// keeps the statements run on it prepared (sql::exec).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "persistence/conninfo.hpp"
#include "persistence/error.hpp"

struct pg_conn;  // libpq's PGconn

namespace vaskor::persistence {

class ConnectionPool;

// A connection taken from the pool; going out of scope gives it back (or closes it, if
// it broke or was left inside a transaction).
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  pg_conn* get() const { return conn_; }

 private:
  friend class ConnectionPool;
  PooledConnection(std::shared_ptr<ConnectionPool> pool, pg_conn* conn) : pool_(std::move(pool)), conn_(conn) {}
  void release();

  std::shared_ptr<ConnectionPool> pool_;
  pg_conn* conn_ = nullptr;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // A pool of size 0 could never hand out a connection, so it is refused.
  static DbResult<std::shared_ptr<ConnectionPool>> create(ConnInfo info, std::uint64_t max_size);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An idle connection, else a new one while below the maximum, else waits for one to
  // come back. Fails with the pool's text when a new connection cannot be opened.
  DbResult<PooledConnection> get();

  struct Status {
    std::uint64_t max_size = 0;
    std::uint64_t open = 0;  // idle, in use and being opened
    std::uint64_t idle = 0;
  };
  Status status() const;

  // Bounds the opening of every later connection (none by default: the set-up waits as
  // long as the server takes). Also used for the start-up exchange, not only the TCP connect.
  void set_connect_timeout(std::optional<std::chrono::milliseconds> limit);

 private:
  struct Token {};

 public:
  ConnectionPool(Token, ConnInfo info, std::uint64_t max_size);

 private:
  friend class PooledConnection;
  DbResult<pg_conn*> open_connection() const;
  void give_back(pg_conn* conn);
  void forget_one();

  const ConnInfo info_;
  const std::uint64_t max_size_;
  mutable std::mutex mutex_;
  std::condition_variable slot_freed_;
  std::deque<pg_conn*> idle_;
  std::uint64_t open_ = 0;
  std::optional<std::chrono::milliseconds> connect_timeout_;
};

}  // namespace vaskor::persistence
