// Statement helpers over libpq: binary parameters, execution with the client's error
// text, and typed reading of binary result columns. Included by the store sources only.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/error.hpp"

namespace vaskor::persistence::sql {

// Built-in type OIDs (fixed by PostgreSQL).
inline constexpr Oid kBool = 16;
inline constexpr Oid kBytea = 17;
inline constexpr Oid kName = 19;
inline constexpr Oid kInt8 = 20;
inline constexpr Oid kInt4 = 23;
inline constexpr Oid kText = 25;
inline constexpr Oid kFloat8 = 701;
inline constexpr Oid kBpchar = 1042;
inline constexpr Oid kVarchar = 1043;
inline constexpr Oid kTimestamptz = 1184;

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The parameters of one statement, every one typed and sent in binary form (texts too,
// so their length is kept and a NUL inside reaches the server, which refuses it, instead
// of cutting the text short). Texts and byte strings are referenced, not copied: they
// must outlive the statement's execution.
class Params {
 public:
  Params& text(std::string_view value);
  Params& bytea(std::span<const std::uint8_t> value);
  Params& int8(std::int64_t value);
  Params& int4(std::int32_t value);
  Params& float8(double value);
  Params& boolean(bool value);
  Params& timestamptz(std::int64_t unix_micros);
  Params& null(Oid type);

  // Absent values are sent as NULL of the column's type.
  Params& opt_text(const std::optional<std::string_view>& value) { return value ? text(*value) : null(kText); }
  Params& opt_int8(const std::optional<std::int64_t>& value) { return value ? int8(*value) : null(kInt8); }
  Params& opt_int4(const std::optional<std::int32_t>& value) { return value ? int4(*value) : null(kInt4); }
  Params& opt_float8(const std::optional<double>& value) { return value ? float8(*value) : null(kFloat8); }
  Params& opt_boolean(const std::optional<bool>& value) { return value ? boolean(*value) : null(kBool); }
  Params& opt_timestamptz(const std::optional<std::int64_t>& unix_micros) {
    return unix_micros ? timestamptz(*unix_micros) : null(kTimestamptz);
  }

  int count() const { return static_cast<int>(types_.size()); }
  const Oid* types() const { return types_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }
  // Pointers into the parameters' storage; valid until the next change.
  const char* const* values() const;

 private:
  Params& fixed(Oid type, std::uint64_t big_endian_bits, int length);

  struct Source {
    const char* external = nullptr;  // referenced text or bytes
    std::size_t offset = 0;          // else: encoded in scalars_
    bool is_null = false;
  };
  std::vector<Oid> types_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
  std::vector<Source> sources_;
  std::vector<char> scalars_;
  mutable std::vector<const char*> values_;
};

// The client's text for a failed statement or connection: "SEVERITY: message" for an
// error the server sent, libpq's own message (on one line) otherwise.
std::string error_text(const PGconn* conn, const PGresult* result);

// Keeps every statement that exec() runs on `conn` prepared there, so later runs skip
// the server's parse and plan: one bind-and-execute round trip each. The pool turns it on
// for the connections it opens.
void enable_statement_cache(PGconn* conn);

// Runs one parameterised statement and asks for binary result columns: one round trip
// (parse, bind and execute), or bind and execute of the statement prepared on first use
// when the connection caches statements.
DbResult<Result> exec(PGconn* conn, const char* statement, const Params& params);

// ---- waits with a time limit (the connection in non-blocking mode)

using Deadline = std::chrono::steady_clock::time_point;

enum class SocketWait { Ready, TimedOut, Failed };
// Waits until the connection's socket is readable (or writable) or the deadline passes.
SocketWait wait_socket(const PGconn* conn, bool for_reading, Deadline deadline);

// Sends what libpq holds for the server; reads what arrives meanwhile, so neither side
// stalls on a full buffer.
DbResult<void> flush_within(PGconn* conn, Deadline deadline);

// The next result of what was sent; an empty Result marks the end of a command's results.
DbResult<Result> next_result_within(PGconn* conn, Deadline deadline);

// exec() with a time limit; the connection is unusable after a time-out.
DbResult<Result> exec_within(PGconn* conn, const char* statement, const Params& params, Deadline deadline);

// The SQLSTATE of a failed result, "" when the failure did not come from the server.
std::string_view sqlstate(const PGresult* result);

// Sends `script` as one simple query; the server runs its statements in one implicit
// transaction and stops at the first error.
DbResult<void> exec_script(PGconn* conn, const char* script);

// The affected-row count of an INSERT, UPDATE or DELETE result.
std::uint64_t affected_rows(const PGresult* result);

// Checks that a result has the columns a record is read from, by type: text columns
// may also be varchar, bpchar or name.
DbResult<void> check_columns(const PGresult* result, std::span<const Oid> expected);
inline DbResult<void> check_columns(const PGresult* result, std::initializer_list<Oid> expected) {
  return check_columns(result, std::span<const Oid>(expected.begin(), expected.size()));
}

// Reads one row of a checked binary result. A NULL where the record has no optional
// field, or a timestamp that is infinite or too late for 64-bit Unix microseconds,
// makes the row fail; the first failure sticks.
class RowReader {
 public:
  RowReader(const PGresult* result, int row) : result_(result), row_(row) {}

  std::string text(int column);
  std::optional<std::string> opt_text(int column);
  std::int64_t int8(int column);
  std::optional<std::int64_t> opt_int8(int column);
  double float8(int column);
  std::optional<double> opt_float8(int column);
  bool boolean(int column);
  std::int64_t timestamptz(int column);  // Unix microseconds

  bool is_null(int column) const;
  const std::optional<DbError>& failure() const { return failure_; }

 private:
  bool present(int column);
  const char* bytes(int column) const;

  const PGresult* result_;
  int row_;
  std::optional<DbError> failure_;
};

}  // namespace vaskor::persistence::sql
