// Read access to a parsed JSON text for the typed reply and message readers. The parser
// (simdjson's DOM) stays inside json_reader.cpp: a Value is a small handle into the parsed
// document, valid while its Document lives. Objects keep their members in text order,
// repeated keys included; integers keep their kind; nesting is limited to kMaxDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaskor::hyperliquid {

// Why a reply body or feed message could not be read, in words; callers turn it into
// HyperliquidError::invalid_response or a log event.
struct DecodeError {
  std::string message;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

namespace json {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

// A failure while reading values, before it is given its final text. The path leads from
// the failing value up to the root so that the caller can name a line and column.
struct ReadError {
  enum class Anchor : std::uint8_t {
    ValueStart,  // first byte of the value at `path`
    ValueEnd,    // last byte of the value at `path` (a closing bracket)
    Key,         // key of the member at `path`
    Offset,      // `offset` in the text
  };

  std::string message;
  // An array form with more elements than its record has fields: replies call that
  // "trailing characters", feed payloads a length error; the message is made at the end.
  bool surplus = false;
  std::size_t surplus_count = 0;
  std::size_t surplus_fields = 0;
  std::vector<std::uint32_t> path;  // innermost step first
  Anchor anchor = Anchor::ValueStart;
  std::size_t offset = 0;
};

using Status = std::expected<void, ReadError>;

class Value {
 public:
  Value() noexcept : raw_{} {}  // no value yet: only assigned to

  Kind kind() const noexcept;
  bool boolean() const noexcept;                  // Kind::Bool
  std::uint64_t unsigned_integer() const noexcept;  // Kind::Unsigned
  std::int64_t negative_integer() const noexcept;   // Kind::Negative
  double floating() const noexcept;               // Kind::Float; beyond the double range: ±infinity
  std::string_view text() const noexcept;         // Kind::String, escapes decoded
  std::size_t size() const noexcept;              // elements of an array, members of an object
  std::string compact() const;                    // the value as compact JSON; no infinity inside

 private:
  friend struct ValueAccess;
  alignas(8) unsigned char raw_[16];
};

// The elements of an array, in order.
class Elements {
 public:
  explicit Elements(const Value& array) noexcept;
  bool next(Value& element) noexcept;

 private:
  friend struct ValueAccess;
  alignas(8) unsigned char raw_[32];
};

// The members of an object, in text order, repeated keys included.
class Members {
 public:
  explicit Members(const Value& object) noexcept;
  bool next(std::string_view& key, Value& value) noexcept;

 private:
  friend struct ValueAccess;
  alignas(8) unsigned char raw_[32];
};

// One parsed text. Parsers are reused per thread; a Document holds its parser until it goes.
class Document {
 public:
  // `text` must hold exactly one JSON value with optional whitespace around it.
  static std::expected<Document, ReadError> parse(std::string_view text);

  Document(Document&& other) noexcept;
  Document& operator=(Document&&) = delete;
  Document(const Document&) = delete;
  ~Document();

  const Value& root() const noexcept { return root_; }

 private:
  Document() = default;

  void* parser_ = nullptr;
  bool owned_ = false;
  Value root_;
};

// The first number beyond the double range in `value`, itself included, as the failure
// "number out of range" at that number; nothing when there is none. For readers that keep a
// number's value and have no text for an infinity.
std::optional<ReadError> number_out_of_range(const Value& value);

// "string \"abc\"", "integer `5`", "floating point `5.0`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& found);

ReadError invalid_type(const Value& found, std::string_view expected);
ReadError invalid_value(const Value& found, std::string_view expected);
ReadError invalid_length(std::size_t count, std::string_view expected);
// A short array form of a record: "invalid length 1, expected struct X with 3 elements".
ReadError invalid_length(std::size_t count, std::string_view record, std::size_t fields);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError unknown_variant(std::string_view name, std::string_view expected);
ReadError custom_error(std::string message);

// Final texts. A reply failure ends with " at line {} column {}"; a feed failure has the
// position only when `text` is given (failures of the outer message, not of its payload).
DecodeError reply_failure(std::string_view text, const ReadError& error);
DecodeError feed_failure(const ReadError& error, const std::string_view* text = nullptr);

}  // namespace json
}  // namespace vaskor::hyperliquid
