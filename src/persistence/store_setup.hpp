// The opening steps every store shares: parse the connection string, build the pool,
// take the first connection (on which the store then runs its schema script). The
// stores differ only in the texts they put on top of each failure.
//
// Schema set-up runs behind one transaction-scoped advisory lock, shared by all stores:
// processes that start together would otherwise race to create the same objects (a
// concurrent CREATE TABLE IF NOT EXISTS fails on the catalog's unique index).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "persistence/connection_pool.hpp"
#include "persistence/error.hpp"

namespace vaskor::persistence {

struct SetupTexts {
  const char* invalid_string = nullptr;  // nullptr: the parser's own error is the message
  const char* pool_failed = "";          // the pool could not be built
  const char* connect_failed = nullptr;  // nullptr: the pool's own error is the message
};

struct OpenedPool {
  std::shared_ptr<ConnectionPool> pool;
  PooledConnection first;
};

DbResult<OpenedPool> open_store_pool(std::string_view connection_string, std::uint64_t pool_size,
                                     const SetupTexts& texts);

// The statement that takes the set-up lock until the end of its transaction.
// The key is an arbitrary constant of this project.
inline constexpr const char* kTakeSchemaLock = "SELECT pg_advisory_xact_lock(7305860751024913478)";

// Sends `script` as one simple query (one implicit transaction, stopped by the first
// error) after taking the set-up lock in that same transaction.
DbResult<void> apply_schema(pg_conn* conn, std::string_view script);

}  // namespace vaskor::persistence
