/*
 * Opens a store's connection pool with one connection already taken from it, and applies a schema
 * script under a lock. Each step stops at its first error, worded by the caller's texts where
 * given.
 */
#include "persistence/store_setup.hpp"

#include <string>
#include <utility>

#include "persistence/conninfo.hpp"
#include "persistence/sql.hpp"

namespace vaskor::persistence {

DbResult<OpenedPool> open_store_pool(std::string_view connection_string, std::uint64_t pool_size,
                                     const SetupTexts& texts) {
  auto info = parse_conninfo(connection_string);
  if (!info) {
    if (texts.invalid_string) return std::unexpected(wrap_error(texts.invalid_string, info.error()));
    return std::unexpected(std::move(info.error()));
  }
  auto pool = ConnectionPool::create(std::move(*info), pool_size);
  if (!pool) return std::unexpected(wrap_error(texts.pool_failed, pool.error()));
  auto first = (*pool)->get();
  if (!first) {
    if (texts.connect_failed) return std::unexpected(wrap_error(texts.connect_failed, first.error()));
    return std::unexpected(std::move(first.error()));
  }
  return OpenedPool{std::move(*pool), std::move(*first)};
}

DbResult<void> apply_schema(pg_conn* conn, std::string_view script) {
  // The lock statement leads the same batch, so it is run before the script's first statement and
  // shares its implicit transaction.
  std::string batch = kTakeSchemaLock;
  batch += ";\n";
  batch += script;
  return sql::exec_script(conn, batch.c_str());
}

}  // namespace vaskor::persistence
