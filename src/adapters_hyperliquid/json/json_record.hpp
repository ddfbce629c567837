// Typed reading of records from JSON values, declared as tables. Included by the reader
// .cpp files only. The rules, shared by every reply and feed record:
//   * a record is an object (keys in any order, unknown keys skipped, a repeated field key
//     fails, a missing required key fails after the object ends, first in field order) or,
//     where allowed, an array of its field values in field order;
//   * texts only from strings; u32/u64 only from integer literals in range (5.0, "5", -1
//     and 2^32 for a u32 fail); booleans only from true/false; lists only from arrays; an
//     optional field is absent when its key is missing or its value is null;
//   * the first failure, anywhere, fails the whole read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid::json {

using TextMap = std::unordered_map<std::string, std::string>;

// What a missing key gives.
enum class Missing : std::uint8_t {
  Fails,            // required: "missing field `{}`"; must be present in the array form too
  Default,          // the field keeps its default; must still be present in the array form
  DefaultInArrays,  // the field keeps its default; may also be left off the end of an array form
};

struct FieldRule {
  std::string_view key;
  Status (*read)(const Value& value, void* record);
  Missing missing;
};

struct RecordRule {
  std::string_view expected;  // "struct PriceLevel": named when the value has the wrong kind or length
  const FieldRule* fields;
  std::size_t field_count;
  bool array_form;  // whether the array form is accepted
};

// Reads `value` into `record` by `rule`. At most 32 fields.
Status read_record(const Value& value, const RecordRule& rule, void* record);

// The rule of each record type; defined beside the record's readers.
template <class T>
const RecordRule& record_rule();

Status read_value(const Value& value, std::string& out);
Status read_value(const Value& value, std::uint32_t& out);
Status read_value(const Value& value, std::uint64_t& out);
Status read_value(const Value& value, bool& out);
// An object whose values are all strings; a key given twice keeps its last value.
Status read_value(const Value& value, TextMap& out);

template <class T>
Status read_value(const Value& value, std::optional<T>& out);
template <class T>
Status read_value(const Value& value, std::vector<T>& out);

// Records.
template <class T>
Status read_value(const Value& value, T& out) {
  return read_record(value, record_rule<T>(), &out);
}

template <class T>
Status read_value(const Value& value, std::optional<T>& out) {
  if (value.kind() == Kind::Null) {
    out.reset();
    return {};
  }
  return read_value(value, out.emplace());
}

// Adds a member or element index to the path of a failure found inside it.
inline ReadError at_step(ReadError error, std::size_t index) {
  error.path.push_back(static_cast<std::uint32_t>(index));
  return error;
}

inline Status within(Status status, std::size_t index) {
  if (!status) status.error().path.push_back(static_cast<std::uint32_t>(index));
  return status;
}

template <class T>
Status read_value(const Value& value, std::vector<T>& out) {
  if (value.kind() != Kind::Array) return std::unexpected(invalid_type(value, "a sequence"));
  out.clear();
  out.reserve(value.size());
  Elements elements(value);
  Value element;
  for (std::size_t i = 0; elements.next(element); ++i) {
    if (auto status = read_value(element, out.emplace_back()); !status) return within(std::move(status), i);
  }
  return {};
}

template <class M>
struct MemberOf;
template <class R, class F>
struct MemberOf<F R::*> {
  using Record = R;
  using Field = F;
};

template <auto Member>
Status read_member(const Value& value, void* record) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  return read_value(value, static_cast<Record*>(record)->*Member);
}

template <auto Member, auto Reader>
Status read_member_with(const Value& value, void* record) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  return Reader(value, static_cast<Record*>(record)->*Member);
}

// A field read by the rule of its member's type.
template <auto Member>
constexpr FieldRule field(std::string_view key, Missing missing = Missing::Fails) {
  return FieldRule{key, &read_member<Member>, missing};
}

// A field read by a reader of its own.
template <auto Member, auto Reader>
constexpr FieldRule field_with(std::string_view key, Missing missing = Missing::Fails) {
  return FieldRule{key, &read_member_with<Member, Reader>, missing};
}

template <std::size_t N>
constexpr RecordRule record(std::string_view expected, const FieldRule (&fields)[N], bool array_form = true) {
  static_assert(N <= 32);
  return RecordRule{expected, fields, N, array_form};
}

// Reads a whole reply body: parse, then `read` into a T; every failure carries its position.
template <class T, class Read>
Decoded<T> decode_reply(std::string_view body, Read&& read) {
  auto document = Document::parse(body);
  if (!document) return std::unexpected(reply_failure(body, document.error()));
  T out{};
  if (auto status = read(document->root(), out); !status) return std::unexpected(reply_failure(body, status.error()));
  return out;
}

template <class T>
Decoded<T> decode_reply(std::string_view body) {
  return decode_reply<T>(body, [](const Value& value, T& out) { return read_value(value, out); });
}

}  // namespace vaskor::hyperliquid::json
