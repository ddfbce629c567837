// A table's columns declared once, as a list of the row struct's members in column order:
// a statement's column list, the check of a result's column types, the read of each result
// row and the parameters of an insert all come from that list. Included by the store
// sources only.
//
//   constexpr sql::Column kFillColumns[] = {
//       sql::timestamptz_column<&FillRow::time_us>("time"),
//       sql::column<&FillRow::order_id>("order_id"), ...};
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "persistence/sql.hpp"

namespace vaskor::persistence::sql {

struct Column {
  std::string_view name;
  Oid type;  // a text column also accepts varchar, bpchar and name
  void (*read)(RowReader& reader, int index, void* row);
  void (*bind)(const void* row, Params& params);
};

// "a, b, c": the column names in order.
std::string column_list(std::span<const Column> columns);
// "$1, $2, ..., $count".
std::string placeholders(std::size_t count);
// Checks that a result has exactly these columns, by type.
DbResult<void> check_columns(const PGresult* result, std::span<const Column> columns);
// Adds one parameter per column, in order. Texts are referenced: `row` must outlive the
// statement's execution.
void bind_row(Params& params, std::span<const Column> columns, const void* row);

// How a member of type T is typed, read and sent.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr Oid type = kText;
  static std::string read(RowReader& r, int i) { return r.text(i); }
  static void bind(Params& p, const std::string& v) { p.text(v); }
};
template <>
struct Codec<std::optional<std::string>> {
  static constexpr Oid type = kText;
  static std::optional<std::string> read(RowReader& r, int i) { return r.opt_text(i); }
  static void bind(Params& p, const std::optional<std::string>& v) {
    p.opt_text(v ? std::optional<std::string_view>(*v) : std::nullopt);
  }
};
template <>
struct Codec<std::int64_t> {
  static constexpr Oid type = kInt8;
  static std::int64_t read(RowReader& r, int i) { return r.int8(i); }
  static void bind(Params& p, std::int64_t v) { p.int8(v); }
};
template <>
struct Codec<std::optional<std::int64_t>> {
  static constexpr Oid type = kInt8;
  static std::optional<std::int64_t> read(RowReader& r, int i) { return r.opt_int8(i); }
  static void bind(Params& p, const std::optional<std::int64_t>& v) { p.opt_int8(v); }
};
template <>
struct Codec<double> {
  static constexpr Oid type = kFloat8;
  static double read(RowReader& r, int i) { return r.float8(i); }
  static void bind(Params& p, double v) { p.float8(v); }
};
template <>
struct Codec<std::optional<double>> {
  static constexpr Oid type = kFloat8;
  static std::optional<double> read(RowReader& r, int i) { return r.opt_float8(i); }
  static void bind(Params& p, const std::optional<double>& v) { p.opt_float8(v); }
};
template <>
struct Codec<bool> {
  static constexpr Oid type = kBool;
  static bool read(RowReader& r, int i) { return r.boolean(i); }
  static void bind(Params& p, bool v) { p.boolean(v); }
};

// A timestamptz column held as Unix microseconds.
struct TimestamptzCodec {
  static constexpr Oid type = kTimestamptz;
  static std::int64_t read(RowReader& r, int i) { return r.timestamptz(i); }
  static void bind(Params& p, std::int64_t v) { p.timestamptz(v); }
};

template <class M>
struct MemberOf;
template <class R, class F>
struct MemberOf<F R::*> {
  using Row = R;
  using Field = F;
};

template <auto Member, class C>
void read_member(RowReader& reader, int index, void* row) {
  using Row = typename MemberOf<decltype(Member)>::Row;
  static_cast<Row*>(row)->*Member = C::read(reader, index);
}

template <auto Member, class C>
void bind_member(const void* row, Params& params) {
  using Row = typename MemberOf<decltype(Member)>::Row;
  C::bind(params, static_cast<const Row*>(row)->*Member);
}

// A column typed by its member's type.
template <auto Member, class C = Codec<typename MemberOf<decltype(Member)>::Field>>
constexpr Column column(std::string_view name) {
  return Column{name, C::type, &read_member<Member, C>, &bind_member<Member, C>};
}

template <auto Member>
constexpr Column timestamptz_column(std::string_view name) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Field, std::int64_t>);
  return column<Member, TimestamptzCodec>(name);
}

// Reads every row of a result by `columns`, which must be the row type's declaration. A
// result with other columns, or a row that cannot be read, fails the whole read.
template <class Row>
DbResult<std::vector<Row>> read_rows(const PGresult* result, std::span<const Column> columns) {
  if (auto ok = check_columns(result, columns); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<Row> rows;
  const int count = PQntuples(result);
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    RowReader reader(result, r);
    Row row{};
    for (std::size_t c = 0; c < columns.size(); ++c) columns[c].read(reader, static_cast<int>(c), &row);
    if (reader.failure()) return std::unexpected(*reader.failure());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vaskor::persistence::sql
