// The opening steps every store shares: parse the connection string, build the pool,
// take the first connection (on which the store then runs its schema script). The
// stores differ only in the texts they put on top of each failure.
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

}  // namespace vaskor::persistence
