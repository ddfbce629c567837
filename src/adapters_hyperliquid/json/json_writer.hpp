// Compact JSON writer for everything sent to the exchange: no whitespace, keys in the
// order written, strings escaped byte by byte (", \, \b \t \n \f \r, \u00XX for other
// control bytes; everything else, non-ASCII included, copied). The bytes that are hashed
// for signing are the bytes that are posted, so this writer is the only one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaskor::hyperliquid {

void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(std::uint32_t number) { return value(std::uint64_t{number}); }
  // Already-written JSON, spliced in as one value.
  JsonWriter& raw(std::string_view json);

 private:
  void before_value();

  std::string& out_;
  // One bit per open container: set once it holds a member.
  std::uint64_t has_member_ = 0;
  int depth_ = 0;
  bool after_key_ = false;
};

}  // namespace vaskor::hyperliquid
