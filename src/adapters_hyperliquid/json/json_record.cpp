/*
 * Fills C++ records from parsed JSON, driven by tables of field rules. read_record picks the
 * object or the array form by the value's type, and each field's `read` pointer leads back into a
 * read_value overload, so nested records recurse through the same code. A failure stops the read
 * and returns through `within`, which appends one index per level: the path therefore grows
 * innermost step first. Fields are written as they are read, so a failed read can leave the record
 * partly filled.
 */
#include "adapters_hyperliquid/json/json_record.hpp"

#include <limits>

#include "adapters_hyperliquid/json/json_reader_dom.hpp"

namespace vaskor::hyperliquid::json {
namespace {

Status fail(ReadError error) { return std::unexpected(std::move(error)); }

// Field keys are a few bytes long: a plain loop beats a call to memcmp.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Bit f of `seen` stands for rule.fields[f], which is why a rule may hold at most 32 fields.
Status read_object(const dom::object& object, const RecordRule& rule, void* record) {
  std::uint32_t seen = 0;
  std::size_t index = 0;
  for (auto it = object.begin(); it != object.end(); ++it, ++index) {
    const std::string_view key = it.key();
    std::size_t f = 0;
    while (f < rule.field_count && !same_key(rule.fields[f].key, key)) ++f;
    // `index` still counts a skipped member, so it stays the member's position in the object, not
    // among the known fields.
    if (f == rule.field_count) continue;
    const std::uint32_t bit = std::uint32_t{1} << f;
    // Checked before the read, so a repeat never overwrites the first value: {"a":1,"a":2} fails
    // at index 1.
    if (seen & bit) return within(fail(duplicate_field(key)), index);
    seen |= bit;
    if (auto status = rule.fields[f].read(ValueAccess::value(it.value()), record); !status) {
      return within(std::move(status), index);
    }
  }
  // No index is added here: an absent member has no position, so the path ends at the object
  // itself.
  for (std::size_t f = 0; f < rule.field_count; ++f) {
    if (rule.fields[f].missing == Missing::Fails && !(seen & (std::uint32_t{1} << f))) {
      return fail(missing_field(rule.fields[f].key));
    }
  }
  return {};
}

Status read_array(const dom::array& array, const RecordRule& rule, void* record) {
  auto it = array.begin();
  const auto end = array.end();
  for (std::size_t f = 0; f < rule.field_count; ++f) {
    if (it == end) {
      // Goes on rather than returning, so a later field that may not be left off still fails.
      if (rule.fields[f].missing == Missing::DefaultInArrays) continue;
      return fail(invalid_length(f, rule.expected, rule.field_count));
    }
    if (auto status = rule.fields[f].read(ValueAccess::value(*it), record); !status) return within(std::move(status), f);
    ++it;
  }
  // With 3 fields and 5 elements the path step is 3, the first surplus element, and the counts
  // reported are 5 and 3.
  if (it != end) {
    ReadError error;
    error.surplus = true;
    error.surplus_count = array.size();
    error.surplus_fields = rule.field_count;
    error.path.push_back(static_cast<std::uint32_t>(rule.field_count));
    return fail(std::move(error));
  }
  return {};
}

}  // namespace

Status read_record(const Value& value, const RecordRule& rule, void* record) {
  const dom::element element = ValueAccess::element(value);
  switch (element.type()) {
    case dom::element_type::OBJECT:
      // The switch has established the type, so the unchecked access holds.
      return read_object(element.get_object().value_unsafe(), rule, record);
    case dom::element_type::ARRAY:
      if (rule.array_form) return read_array(element.get_array().value_unsafe(), rule, record);
      [[fallthrough]];
    default:
      return fail(invalid_type(value, rule.expected));
  }
}

Status read_value(const Value& value, std::string& out) {
  std::string_view text;
  if (ValueAccess::element(value).get_string().get(text)) return fail(invalid_type(value, "a string"));
  out.assign(text);
  return {};
}

namespace {

template <class U>
Status read_unsigned(const Value& value, U& out, std::string_view name) {
  const dom::element element = ValueAccess::element(value);
  std::uint64_t n = 0;
  switch (element.type()) {
    // simdjson gives an integer as INT64 whenever it fits, so ordinary positive values arrive here
    // and UINT64 only holds those from 2^63 up.
    case dom::element_type::INT64: {
      const std::int64_t signed_value = element.get_int64().value_unsafe();
      if (signed_value < 0) return fail(invalid_value(value, name));
      n = static_cast<std::uint64_t>(signed_value);
      break;
    }
    case dom::element_type::UINT64:
      n = element.get_uint64().value_unsafe();
      break;
    default:
      return fail(invalid_type(value, name));
  }
  // 4294967296 stops here for a u32. `out` is written only after this test.
  if (n > std::numeric_limits<U>::max()) return fail(invalid_value(value, name));
  out = static_cast<U>(n);
  return {};
}

}  // namespace

Status read_value(const Value& value, std::uint32_t& out) { return read_unsigned(value, out, "u32"); }

Status read_value(const Value& value, std::uint64_t& out) { return read_unsigned(value, out, "u64"); }

Status read_value(const Value& value, bool& out) {
  if (ValueAccess::element(value).get_bool().get(out)) return fail(invalid_type(value, "a boolean"));
  return {};
}

Status read_value(const Value& value, TextMap& out) {
  const dom::element element = ValueAccess::element(value);
  dom::object object;
  if (element.get_object().get(object)) return fail(invalid_type(value, "a map"));
  // A value of the wrong kind leaves the old map untouched; a failing member leaves the entries
  // read before it.
  out.clear();
  out.reserve(object.size());
  std::size_t index = 0;
  for (auto it = object.begin(); it != object.end(); ++it, ++index) {
    std::string_view text;
    if (it.value().get_string().get(text)) {
      return within(fail(invalid_type(ValueAccess::value(it.value()), "a string")), index);
    }
    out.insert_or_assign(std::string(it.key()), std::string(text));
  }
  return {};
}

}  // namespace vaskor::hyperliquid::json
