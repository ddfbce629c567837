/*
 * Turns statements and typed values into libpq calls and reads the binary answers back. Params
 * encodes the values into parallel arrays, exec() or exec_within() sends them, check() turns the
 * outcome into an owned result or an error, and after check_columns() a RowReader decodes the
 * fields. A connection may carry a cache of prepared statements, kept as libpq instance data,
 * which exec() uses and exec_within() does not. The waits take an absolute deadline, so one limit
 * can cover several of them.
 */
#include "persistence/sql.hpp"

#include <libpq-events.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "persistence/utc_time.hpp"

namespace vaskor::persistence::sql {
namespace {

// Needs 8 readable bytes, most significant first, as PostgreSQL sends them; shifting works on
// hosts of either byte order. The unsigned char cast stops a byte such as 0xff from sign-extending
// over the bits already gathered.
std::uint64_t read_be64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// libpq's messages span lines ("...failed: Connection refused\n\tIs the server...");
// callers show them on one.
std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of whitespace is only remembered here and written before the next visible character,
      // so leading and trailing runs vanish: "a\n\tb\n" becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

const char* type_name(Oid type) {
  switch (type) {
    case kBool: return "boolean";
    case kBytea: return "bytea";
    case kInt8: return "bigint";
    case kInt4: return "integer";
    case kText: return "text";
    case kFloat8: return "double precision";
    case kTimestamptz: return "timestamp with time zone";
    default: return "an unexpected type";
  }
}

// These types share one binary form, the bare characters, so RowReader::text() can read each of
// them.
bool is_text_type(Oid type) { return type == kText || type == kVarchar || type == kBpchar || type == kName; }

}  // namespace

// ---- Params

Params& Params::fixed(Oid type, std::uint64_t bits, int length) {
  Source source;
  // An offset, not a pointer, because scalars_ may move its storage as later values are added;
  // values() adds the base address.
  source.offset = scalars_.size();
  // Network byte order: int4(258) appends 00 00 01 02.
  for (int i = length - 1; i >= 0; --i) scalars_.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  types_.push_back(type);
  lengths_.push_back(length);
  formats_.push_back(1);
  sources_.push_back(source);
  return *this;
}

Params& Params::text(std::string_view value) {
  types_.push_back(kText);
  lengths_.push_back(static_cast<int>(value.size()));
  formats_.push_back(1);
  // A non-null pointer even for the empty text: a null one would mean SQL NULL.
  sources_.push_back(Source{value.empty() ? "" : value.data(), 0, false});
  return *this;
}

Params& Params::bytea(std::span<const std::uint8_t> value) {
  types_.push_back(kBytea);
  lengths_.push_back(static_cast<int>(value.size()));
  formats_.push_back(1);
  sources_.push_back(Source{value.empty() ? "" : reinterpret_cast<const char*>(value.data()), 0, false});
  return *this;
}

Params& Params::int8(std::int64_t value) { return fixed(kInt8, static_cast<std::uint64_t>(value), 8); }
Params& Params::int4(std::int32_t value) {
  return fixed(kInt4, static_cast<std::uint32_t>(value), 4);
}
Params& Params::float8(double value) { return fixed(kFloat8, std::bit_cast<std::uint64_t>(value), 8); }
Params& Params::boolean(bool value) { return fixed(kBool, value ? 1 : 0, 1); }
Params& Params::timestamptz(std::int64_t unix_micros) {
  return fixed(kTimestamptz, static_cast<std::uint64_t>(micros_to_pg(unix_micros)), 8);
}

// Keeps the type although there is no value, so a statement prepared when this parameter was NULL
// still fits a later run that has one.
Params& Params::null(Oid type) {
  types_.push_back(type);
  lengths_.push_back(0);
  formats_.push_back(1);
  sources_.push_back(Source{nullptr, 0, true});
  return *this;
}

const char* const* Params::values() const {
  values_.clear();
  for (const Source& s : sources_) {
    if (s.is_null) values_.push_back(nullptr);
    else if (s.external) values_.push_back(s.external);
    else values_.push_back(scalars_.data() + s.offset);
  }
  return values_.data();
}

// ---- execution

std::string error_text(const PGconn* conn, const PGresult* result) {
  // The result is asked first, as it describes this statement; the connection's message is the
  // fallback. The non-localized severity stays English whatever the server's language.
  if (result) {
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (severity && primary) return one_line(std::string(severity) + ": " + primary);
    const char* message = PQresultErrorMessage(result);
    if (message && *message) return one_line(message);
  }
  const char* message = conn ? PQerrorMessage(conn) : nullptr;
  if (message && *message) return one_line(message);
  return "unknown database error";
}

namespace {

// Takes ownership of `raw` at once, so it is cleared on every failure path. For a null one only
// the connection has the reason. Statuses other than the two successes, such as an empty query,
// count as failures.
DbResult<Result> check(PGconn* conn, PGresult* raw) {
  Result result(raw);
  if (!result) return std::unexpected(db_error(error_text(conn, nullptr)));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  return std::unexpected(db_error(error_text(conn, result.get())));
}

// Per connection: statement text to the name it is prepared under.
using StatementCache = std::unordered_map<std::string, std::string>;

// The cache belongs to the connection and is freed with it. The non-zero return reports success to
// libpq, also for the events ignored here.
int statement_cache_events(PGEventId event, void* info, void*) {
  if (event == PGEVT_CONNRESET) {
    auto* reset = static_cast<PGEventConnReset*>(info);
    if (auto* cache = static_cast<StatementCache*>(PQinstanceData(reset->conn, &statement_cache_events)))
      cache->clear();  // a reset connection is a new session
  } else if (event == PGEVT_CONNDESTROY) {
    auto* destroy = static_cast<PGEventConnDestroy*>(info);
    delete static_cast<StatementCache*>(PQinstanceData(destroy->conn, &statement_cache_events));
  }
  return 1;
}

StatementCache* statement_cache(PGconn* conn) {
  return static_cast<StatementCache*>(PQinstanceData(conn, &statement_cache_events));
}

// The name `statement` is prepared under on `conn`, preparing it on first use.
DbResult<const std::string*> prepared_name(PGconn* conn, StatementCache& cache, const char* statement,
                                           const Params& params) {
  // Found by statement text alone, so the parameter types of the first run hold for each later run
  // of the same text.
  auto found = cache.find(statement);
  if (found != cache.end()) return &found->second;
  // Entries are added singly and removed only all together, so the size gives an unused name:
  // vaskor_1, then vaskor_2. A failed prepare adds no entry, and the next run tries that name
  // again.
  std::string name = "vaskor_" + std::to_string(cache.size() + 1);
  auto prepared = check(conn, PQprepare(conn, name.c_str(), statement, params.count(), params.types()));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Map nodes stay in place when the table grows, so the pointer remains valid until the cache is
  // cleared or freed.
  return &cache.emplace(statement, std::move(name)).first->second;
}

}  // namespace

void enable_statement_cache(PGconn* conn) {
  // Registration comes first because instance data can be stored only for a registered procedure.
  // libpq refuses a second registration, so a repeated call keeps the existing cache.
  if (PQregisterEventProc(conn, &statement_cache_events, "vaskor statement cache", nullptr) == 1 &&
      !statement_cache(conn))
    PQsetInstanceData(conn, &statement_cache_events, new StatementCache());
}

DbResult<Result> exec(PGconn* conn, const char* statement, const Params& params) {
  if (StatementCache* cache = statement_cache(conn)) {
    auto name = prepared_name(conn, *cache, statement, params);
    if (!name) return std::unexpected(std::move(name.error()));
    return check(conn, PQexecPrepared(conn, (*name)->c_str(), params.count(), params.values(), params.lengths(),
                                      params.formats(), 1));
  }
  return check(conn, PQexecParams(conn, statement, params.count(), params.types(), params.values(),
                                  params.lengths(), params.formats(), 1));
}

// ---- waits with a time limit

SocketWait wait_socket(const PGconn* conn, bool for_reading, Deadline deadline) {
  const int fd = PQsocket(conn);
  if (fd < 0) return SocketWait::Failed;
  for (;;) {
    // Rounded up, so that a remaining 0.3 ms waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return SocketWait::TimedOut;
    pollfd p{fd, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
    // The slice is capped at 60 seconds, which also keeps the cast to int in range. A slice that
    // ends without an event, or a signal, goes round the loop and recomputes what is left.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready > 0) return SocketWait::Ready;  // errors and hang-ups surface in libpq's next call
    if (ready < 0 && errno != EINTR) return SocketWait::Failed;
  }
}

namespace {

DbError wait_failure(PGconn* conn, SocketWait wait) {
  if (wait == SocketWait::TimedOut) return db_error("timeout expired");
  return db_error(error_text(conn, nullptr));
}

}  // namespace

DbResult<void> flush_within(PGconn* conn, Deadline deadline) {
  for (;;) {
    const int pending = PQflush(conn);
    if (pending == 0) return {};
    if (pending < 0) return std::unexpected(db_error(error_text(conn, nullptr)));
    // Both directions: the server may be waiting for us to read before it reads more.
    const int fd = PQsocket(conn);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(db_error("timeout expired"));
    pollfd p{fd, POLLIN | POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) return std::unexpected(db_error(error_text(conn, nullptr)));
    // Input read here stays in libpq's buffer for next_result_within() to find. When the socket is
    // only writable, the loop just retries PQflush().
    if (ready > 0 && (p.revents & POLLIN) && PQconsumeInput(conn) != 1)
      return std::unexpected(db_error(error_text(conn, nullptr)));
  }
}

DbResult<Result> next_result_within(PGconn* conn, Deadline deadline) {
  if (auto sent = flush_within(conn, deadline); !sent) return std::unexpected(std::move(sent.error()));
  // PQgetResult() blocks while a result is incomplete, so it is called only once PQisBusy() says
  // it would not.
  while (PQisBusy(conn)) {
    if (const SocketWait wait = wait_socket(conn, true, deadline); wait != SocketWait::Ready)
      return std::unexpected(wait_failure(conn, wait));
    if (PQconsumeInput(conn) != 1) return std::unexpected(db_error(error_text(conn, nullptr)));
  }
  return Result(PQgetResult(conn));
}

DbResult<Result> exec_within(PGconn* conn, const char* statement, const Params& params, Deadline deadline) {
  if (PQsendQueryParams(conn, statement, params.count(), params.types(), params.values(), params.lengths(),
                        params.formats(), 1) != 1)
    return std::unexpected(db_error(error_text(conn, nullptr)));
  std::optional<DbResult<Result>> first;
  // Reads on to the null result even after an error, because libpq accepts no new command until
  // then. The first result decides the outcome; later ones are cleared as `next` goes out of
  // scope.
  for (;;) {
    auto next = next_result_within(conn, deadline);
    if (!next) return next;
    if (!*next) break;
    if (!first) first = check(conn, next->release());
  }
  if (!first) return std::unexpected(db_error(error_text(conn, nullptr)));
  return std::move(*first);
}

// The view points into `result` and must not outlive it.
std::string_view sqlstate(const PGresult* result) {
  const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return code ? std::string_view(code) : std::string_view();
}

DbResult<void> exec_script(PGconn* conn, const char* script) {
  auto result = check(conn, PQexec(conn, script));
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

std::uint64_t affected_rows(const PGresult* result) {
  const char* text = PQcmdTuples(const_cast<PGresult*>(result));
  // Stays 0 when the command has no row count, for which PQcmdTuples() gives an empty text;
  // "INSERT 0 3" gives 3.
  std::uint64_t count = 0;
  if (text) std::from_chars(text, text + std::strlen(text), count);
  return count;
}

DbResult<void> check_columns(const PGresult* result, std::span<const Oid> expected) {
  if (PQnfields(result) != static_cast<int>(expected.size()))
    return std::unexpected(db_error("unexpected number of result columns"));
  int column = 0;
  for (Oid want : expected) {
    const Oid got = PQftype(result, column);
    const bool ok = want == kText ? is_text_type(got) : got == want;
    // The binary format is required too, since RowReader decodes raw bytes: the number 7 as text
    // would be a single character where int8() reads eight bytes.
    if (!ok || PQfformat(result, column) != 1) {
      std::string message = "column \"";
      message += PQfname(result, column);
      message += "\" is not of type ";
      message += type_name(want);
      return std::unexpected(db_error(std::move(message)));
    }
    ++column;
  }
  return {};
}

// ---- rows

bool RowReader::is_null(int column) const { return PQgetisnull(result_, row_, column) != 0; }

const char* RowReader::bytes(int column) const { return PQgetvalue(result_, row_, column); }

// Readers return a placeholder when this is false, so a caller must look at failure() before using
// the row. Only the first failure is stored, so the error names the first bad column.
bool RowReader::present(int column) {
  if (!is_null(column)) return true;
  if (!failure_) {
    std::string message = "unexpected NULL in column \"";
    message += PQfname(result_, column);
    message += '"';
    failure_ = db_error(std::move(message));
  }
  return false;
}

std::string RowReader::text(int column) {
  if (!present(column)) return {};
  return std::string(bytes(column), static_cast<std::size_t>(PQgetlength(result_, row_, column)));
}

std::optional<std::string> RowReader::opt_text(int column) {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t RowReader::int8(int column) {
  if (!present(column)) return 0;
  return static_cast<std::int64_t>(read_be64(bytes(column)));
}

std::optional<std::int64_t> RowReader::opt_int8(int column) {
  if (is_null(column)) return std::nullopt;
  return int8(column);
}

double RowReader::float8(int column) {
  if (!present(column)) return 0.0;
  return std::bit_cast<double>(read_be64(bytes(column)));
}

std::optional<double> RowReader::opt_float8(int column) {
  if (is_null(column)) return std::nullopt;
  return float8(column);
}

bool RowReader::boolean(int column) {
  if (!present(column)) return false;
  return bytes(column)[0] != 0;
}

std::int64_t RowReader::timestamptz(int column) {
  if (!present(column)) return 0;
  const auto pg = static_cast<std::int64_t>(read_be64(bytes(column)));
  // PostgreSQL sends infinity and -infinity as the largest and smallest 64-bit values, which must
  // be caught before the conversion treats them as ordinary times.
  const bool infinite =
      pg == std::numeric_limits<std::int64_t>::max() || pg == std::numeric_limits<std::int64_t>::min();
  const std::optional<std::int64_t> micros = infinite ? std::nullopt : pg_to_micros(pg);
  if (!micros) {
    if (!failure_) {
      std::string message = infinite ? "infinite timestamp in column \"" : "timestamp out of range in column \"";
      message += PQfname(result_, column);
      message += '"';
      failure_ = db_error(std::move(message));
    }
    return 0;
  }
  return *micros;
}

}  // namespace vaskor::persistence::sql
