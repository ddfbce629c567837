/*
 * Turns a table's column declarations into the pieces of a statement: names, numbered
 * placeholders, type check and parameters, all in declaration order so that they match by
 * position.
 */
#include "persistence/sql_columns.hpp"

namespace vaskor::persistence::sql {

std::string column_list(std::span<const Column> columns) {
  std::string out;
  for (const Column& column : columns) {
    if (!out.empty()) out += ", ";
    out += column.name;
  }
  return out;
}

std::string placeholders(std::size_t count) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    out += '$';
    out += std::to_string(i);
  }
  return out;
}

DbResult<void> check_columns(const PGresult* result, std::span<const Column> columns) {
  std::vector<Oid> types;
  types.reserve(columns.size());
  for (const Column& column : columns) types.push_back(column.type);
  // The explicit span of Oid picks the overload that compares types, not this function again.
  return check_columns(result, std::span<const Oid>(types));
}

void bind_row(Params& params, std::span<const Column> columns, const void* row) {
  for (const Column& column : columns) column.bind(row, params);
}

}  // namespace vaskor::persistence::sql
