// The parser's view of a Value, for the .cpp files that read values on the hot path
// (json_reader.cpp, json_record.cpp). Includes simdjson: never include it from a header.
#pragma once

#include <simdjson.h>

#include <cstring>
#include <type_traits>

#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid::json {

namespace dom = simdjson::dom;

struct ValueAccess {
  static_assert(sizeof(dom::element) <= sizeof(Value::raw_) && std::is_trivially_copyable_v<dom::element>);
  static_assert(2 * sizeof(dom::array::iterator) <= sizeof(Elements::raw_) &&
                std::is_trivially_copyable_v<dom::array::iterator>);
  static_assert(2 * sizeof(dom::object::iterator) <= sizeof(Members::raw_) &&
                std::is_trivially_copyable_v<dom::object::iterator>);

  static dom::element element(const Value& v) {
    dom::element e;
    std::memcpy(static_cast<void*>(&e), v.raw_, sizeof e);
    return e;
  }
  static void store(Value& v, const dom::element& e) { std::memcpy(v.raw_, static_cast<const void*>(&e), sizeof e); }
  static Value value(const dom::element& e) {
    Value v;
    store(v, e);
    return v;
  }

  template <class It>
  static It load_iterator(const unsigned char* raw, int slot) {
    It it;
    std::memcpy(static_cast<void*>(&it), raw + slot * sizeof(It), sizeof(It));
    return it;
  }
  template <class It>
  static void store_iterator(unsigned char* raw, int slot, const It& it) {
    std::memcpy(raw + slot * sizeof(It), static_cast<const void*>(&it), sizeof(It));
  }
};

}  // namespace vaskor::hyperliquid::json
