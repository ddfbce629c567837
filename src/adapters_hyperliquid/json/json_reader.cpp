/*
 * Parses JSON text with simdjson, hands out its values through small handles, and turns failures
 * into messages with a line and column. Document::parse borrows the thread's parser or makes its
 * own, and reads a text a second time when a number or the innermost nesting level was refused.
 * Value, Elements and Members copy simdjson handles in and out of raw bytes, so they point into
 * the parser that the Document holds. Errors gather a path of child indices while calls unwind,
 * and reply_failure and feed_failure resolve that path against the text.
 */
#include "adapters_hyperliquid/json/json_reader.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "adapters_hyperliquid/json/json_reader_dom.hpp"
#include "adapters_hyperliquid/json/json_scan.hpp"
#include "adapters_hyperliquid/json/json_writer.hpp"
#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid::json {

namespace {

// A parser per thread, reused; a nested parse on the same thread gets a parser of its own.
// Parsers that grew for a very large text give their memory back when released.
constexpr std::size_t kKeptCapacity = std::size_t{8} << 20;

// busy means that a Document holds the parser; ready means that its buffers and depth limit are
// set up, so later parses skip prepare.
struct ParserSlot {
  dom::parser parser;
  bool busy = false;
  bool ready = false;
};

thread_local ParserSlot t_slot;

// Works on the calling thread's slot, so a Document that borrowed the parser has to be destroyed
// on the thread that parsed it.
void release_slot() {
  if (t_slot.parser.capacity() > kKeptCapacity) {
    t_slot.parser = dom::parser();
    // The fresh parser has no buffers or depth limit yet, so the next parse must run prepare
    // again.
    t_slot.ready = false;
  }
  t_slot.busy = false;
}

// The 4096 bytes are only a starting capacity, which simdjson raises for longer texts. The depth
// given here is what makes it refuse deeper nesting with DEPTH_ERROR.
simdjson::error_code prepare(dom::parser& parser) {
  return parser.allocate(4096, static_cast<std::size_t>(kMaxDepth));
}

// An integer beyond 64 bits is a NUMBER_ERROR to older simdjson releases (3.0 on Debian 12)
// and a BIGINT_ERROR, a code of its own, to newer ones (3.12 on Debian 13).
template <class Code>
bool refused_a_number(Code code) {
  // Code is a template parameter so that a missing enumerator makes the requires expression false
  // instead of stopping the build.
  if constexpr (requires { Code::BIGINT_ERROR; }) {
    if (code == Code::BIGINT_ERROR) return true;
  }
  return code == Code::NUMBER_ERROR;
}

// Sets the numbers that `infinities` lists to the infinity of their sign, on the parser's tape:
// one word per value, two for a number (its kind, then its bits), a root word at each end.
void set_infinities(dom::document& doc, std::span<const Infinity> infinities) {
  constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
  constexpr auto kDouble = static_cast<std::uint64_t>('d') << 56;
  std::uint64_t* const tape = doc.tape.get();
  // The low 56 bits of the first word tell where the tape ends.
  const std::size_t end = static_cast<std::size_t>(tape[0] & kPayload);
  auto next = infinities.begin();
  std::size_t number = 0;
  // One cursor runs through the list, so the infinities must come in ascending order of number.
  // Numbers count from 0 in text order: in [1,1e999] the kinds sit in words 2 and 4, and an entry
  // for number 1 rewrites words 4 and 5.
  for (std::size_t i = 1; i < end && next != infinities.end(); ++i) {
    const auto kind = static_cast<char>(tape[i] >> 56);
    if (kind != 'd' && kind != 'l' && kind != 'u') continue;
    if (number++ == next->number) {
      const double infinity = std::numeric_limits<double>::infinity();
      // The kind is overwritten too, because the word may have marked an integer, and its bits
      // would then be read as one.
      tape[i] = kDouble;
      tape[i + 1] = std::bit_cast<std::uint64_t>(next->negative ? -infinity : infinity);
      ++next;
    }
    // Steps over the number's bits, whose top byte could otherwise pass for a kind.
    ++i;
  }
}

ReadError at_offset(std::string message, std::size_t offset) {
  ReadError error;
  error.message = std::move(message);
  error.anchor = ReadError::Anchor::Offset;
  error.offset = offset;
  return error;
}

// A failed parse as a message and position: the scanner's account of the fault when it
// finds one, else the parser's own message at the end of the text.
ReadError explain(std::string_view text, simdjson::error_code code) {
  if (auto fault = find_syntax_fault(text)) return at_offset(std::move(fault->message), fault->offset);
  return at_offset(simdjson::error_message(code), text.size());
}

void append_truncated(std::string& out, std::string_view text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) {
    append_json_string(out, text);
    return;
  }
  // The limit counts bytes, so the cut moves back over UTF-8 continuation bytes. With a two-byte
  // character at bytes 63 and 64, the cut goes from 64 to 63 and the character is dropped whole.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  append_json_string(out, text.substr(0, cut));
  out += "...";
}

}  // namespace

Kind Value::kind() const noexcept {
  const dom::element e = ValueAccess::element(*this);
  switch (e.type()) {
    case dom::element_type::NULL_VALUE:
      return Kind::Null;
    case dom::element_type::BOOL:
      return Kind::Bool;
    case dom::element_type::INT64:
      // simdjson marks integers that fit a signed 64-bit type as INT64 whatever their sign, so the
      // sign decides here: 5 and 0 are Unsigned, -5 is Negative.
      return e.get_int64().value_unsafe() < 0 ? Kind::Negative : Kind::Unsigned;
    case dom::element_type::UINT64:
      return Kind::Unsigned;
    case dom::element_type::STRING:
      return Kind::String;
    case dom::element_type::ARRAY:
      return Kind::Array;
    case dom::element_type::OBJECT:
      return Kind::Object;
    default:
      return Kind::Float;
  }
}

// value_unsafe skips the type check, here and in the other accessors that use it, so callers must
// look at kind() first.
bool Value::boolean() const noexcept { return ValueAccess::element(*this).get_bool().value_unsafe(); }

// Values up to 9223372036854775807 arrive as INT64 and larger ones as UINT64. The cast keeps the
// value only because Kind::Unsigned rules out negatives.
std::uint64_t Value::unsigned_integer() const noexcept {
  const dom::element e = ValueAccess::element(*this);
  if (e.type() == dom::element_type::UINT64) return e.get_uint64().value_unsafe();
  return static_cast<std::uint64_t>(e.get_int64().value_unsafe());
}

std::int64_t Value::negative_integer() const noexcept { return ValueAccess::element(*this).get_int64().value_unsafe(); }

double Value::floating() const noexcept {
  double value = std::numeric_limits<double>::quiet_NaN();
  // A value that is not a number gives NaN; an integer is converted to a double.
  if (ValueAccess::element(*this).get_double().get(value)) return std::numeric_limits<double>::quiet_NaN();
  return value;
}

std::string_view Value::text() const noexcept { return ValueAccess::element(*this).get_string().value_unsafe(); }

// simdjson keeps these counts in 24 bits and saturates at 16777215, so a larger container reports
// that figure.
std::size_t Value::size() const noexcept {
  const dom::element e = ValueAccess::element(*this);
  if (e.type() == dom::element_type::ARRAY) return e.get_array().value_unsafe().size();
  if (e.type() == dom::element_type::OBJECT) return e.get_object().value_unsafe().size();
  return 0;
}

std::string Value::compact() const { return simdjson::minify(ValueAccess::element(*this)); }

// Slot 0 holds the current position and slot 1 the end; next() moves only slot 0.
Elements::Elements(const Value& array) noexcept {
  const dom::array a = ValueAccess::element(array).get_array().value_unsafe();
  ValueAccess::store_iterator(raw_, 0, a.begin());
  ValueAccess::store_iterator(raw_, 1, a.end());
}

// Leaves the element untouched when it returns false. The advanced iterator has to be written
// back, since `it` is only a copy of the stored bytes.
bool Elements::next(Value& element) noexcept {
  using It = dom::array::iterator;
  It it = ValueAccess::load_iterator<It>(raw_, 0);
  if (it == ValueAccess::load_iterator<It>(raw_, 1)) return false;
  ValueAccess::store(element, *it);
  ++it;
  ValueAccess::store_iterator(raw_, 0, it);
  return true;
}

Members::Members(const Value& object) noexcept {
  const dom::object o = ValueAccess::element(object).get_object().value_unsafe();
  ValueAccess::store_iterator(raw_, 0, o.begin());
  ValueAccess::store_iterator(raw_, 1, o.end());
}

bool Members::next(std::string_view& key, Value& value) noexcept {
  using It = dom::object::iterator;
  It it = ValueAccess::load_iterator<It>(raw_, 0);
  if (it == ValueAccess::load_iterator<It>(raw_, 1)) return false;
  // The key views the parser's own string buffer, not the JSON text, so it lives as long as the
  // Document.
  key = it.key();
  ValueAccess::store(value, it.value());
  ++it;
  ValueAccess::store_iterator(raw_, 0, it);
  return true;
}

// Running out of memory is thrown as std::bad_alloc, while a fault in the text comes back as a
// ReadError.
std::expected<Document, ReadError> Document::parse(std::string_view text) {
  Document doc;
  dom::parser* parser = nullptr;
  if (!t_slot.busy) {
    if (!t_slot.ready) {
      if (prepare(t_slot.parser)) throw std::bad_alloc();
      t_slot.ready = true;
    }
    t_slot.busy = true;
    parser = &t_slot.parser;
  } else {
    parser = new dom::parser();
    doc.owned_ = true;
    if (prepare(*parser)) {
      // The parser is not yet stored in doc, so the destructor would not free it.
      delete parser;
      throw std::bad_alloc();
    }
  }
  // From here on the destructor of doc returns or deletes the parser, whichever way the function
  // is left.
  doc.parser_ = parser;

  dom::element root;
  // The last argument lets simdjson copy the text into a padded buffer, as it reads past the end
  // and a string_view promises no spare bytes.
  simdjson::error_code code = parser->parse(text.data(), text.size(), true).get(root);
  if ((refused_a_number(code) || code == simdjson::DEPTH_ERROR) && !find_syntax_fault(text)) {
    // Well-formed and within the nesting limit, yet refused: a number beyond 64-bit integers
    // or beyond doubles, or something inside an array or object of the innermost level, which
    // the parser counts one level deeper than an empty one. Read again, the numbers
    // rewritten, by a parser with that level to spare.
    auto* deeper = new dom::parser();
    // The new parser is allocated before the old one is let go, so if that allocation throws, doc
    // still holds a parser it can release. Freeing the slot also lets the thread's next parse use
    // it while this Document lives.
    if (doc.owned_) {
      delete parser;
    } else {
      release_slot();
    }
    parser = deeper;
    doc.parser_ = parser;
    // Must change together with parser_, or the destructor would release the thread's slot and
    // leak this parser.
    doc.owned_ = true;
    if (parser->allocate(text.size(), static_cast<std::size_t>(kMaxDepth) + 1)) throw std::bad_alloc();
    // May go out of scope after the parse, because the parser keeps numbers and decoded strings in
    // buffers of its own.
    const ReadableNumbers readable = readable_numbers(text);
    code = parser->parse(readable.text.data(), readable.text.size(), true).get(root);
    if (!code) set_infinities(parser->doc, readable.infinities);
  }
  // Explained against the caller's text, not the rewritten one, so that offsets fit what the
  // caller passed in.
  if (code) return std::unexpected(explain(text, code));
  ValueAccess::store(doc.root_, root);
  return doc;
}

// The null left in `other` keeps its destructor from releasing the parser a second time. The
// copied root_ stays valid because the parser itself does not move.
Document::Document(Document&& other) noexcept
    : parser_(std::exchange(other.parser_, nullptr)), owned_(other.owned_), root_(other.root_) {}

Document::~Document() {
  if (parser_ == nullptr) return;
  auto* parser = static_cast<dom::parser*>(parser_);
  if (owned_) {
    delete parser;
    return;
  }
  release_slot();
}

// Searches depth first and stops at the first infinity. Each level appends its index on the way
// out, so for {"a":[1,1e999]} the path reads 1, then 0.
std::optional<ReadError> number_out_of_range(const Value& value) {
  switch (value.kind()) {
    case Kind::Float:
      if (std::isinf(value.floating())) return custom_error("number out of range");
      return std::nullopt;
    case Kind::Array: {
      Elements elements(value);
      Value element;
      for (std::uint32_t i = 0; elements.next(element); ++i) {
        if (auto error = number_out_of_range(element)) {
          error->path.push_back(i);
          return error;
        }
      }
      return std::nullopt;
    }
    case Kind::Object: {
      Members members(value);
      std::string_view key;
      Value member;
      for (std::uint32_t i = 0; members.next(key, member); ++i) {
        if (auto error = number_out_of_range(member)) {
          error->path.push_back(i);
          return error;
        }
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::string describe(const Value& found) {
  std::string out;
  switch (found.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return found.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      out = "integer `";
      text::append_uint(out, found.unsigned_integer());
      break;
    case Kind::Negative:
      out = "integer `";
      text::append_int(out, found.negative_integer());
      break;
    case Kind::Float:
      out = "floating point `";
      text::append_debug(out, found.floating());
      break;
    case Kind::String:
      out = "string ";
      append_truncated(out, found.text());
      // Returns early because the string brings its own quotes; the number cases go on to the
      // closing backquote.
      return out;
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  out += '`';
  return out;
}

ReadError invalid_type(const Value& found, std::string_view expected) {
  ReadError error;
  error.message = "invalid type: " + describe(found) + ", expected ";
  error.message += expected;
  return error;
}

ReadError invalid_value(const Value& found, std::string_view expected) {
  ReadError error;
  error.message = "invalid value: " + describe(found) + ", expected ";
  error.message += expected;
  return error;
}

// Anchored at the closing bracket, the place where the missing elements would have stood.
ReadError invalid_length(std::size_t count, std::string_view expected) {
  ReadError error;
  error.message = "invalid length ";
  text::append_uint(error.message, count);
  error.message += ", expected ";
  error.message += expected;
  error.anchor = ReadError::Anchor::ValueEnd;
  return error;
}

ReadError invalid_length(std::size_t count, std::string_view record, std::size_t fields) {
  std::string expected(record);
  expected += " with ";
  text::append_uint(expected, fields);
  expected += fields == 1 ? " element" : " elements";
  return invalid_length(count, expected);
}

// A missing key has no place in the text, so the position is the end of the object that lacks it.
ReadError missing_field(std::string_view key) {
  ReadError error;
  error.message = "missing field `";
  error.message += key;
  error.message += '`';
  error.anchor = ReadError::Anchor::ValueEnd;
  return error;
}

// The path must lead to the repeated member itself, as the position is taken from its key and not
// its value.
ReadError duplicate_field(std::string_view key) {
  ReadError error;
  error.message = "duplicate field `";
  error.message += key;
  error.message += '`';
  error.anchor = ReadError::Anchor::Key;
  return error;
}

ReadError unknown_variant(std::string_view name, std::string_view expected) {
  ReadError error;
  error.message = "unknown variant `";
  error.message += name;
  error.message += "`, expected ";
  error.message += expected;
  return error;
}

ReadError custom_error(std::string message) {
  ReadError error;
  error.message = std::move(message);
  return error;
}

namespace {

// With surplus_count 4 and surplus_fields 3 this gives "invalid length 4, expected 3 elements in
// sequence".
std::string surplus_text(const ReadError& error) {
  std::string out = "invalid length ";
  text::append_uint(out, error.surplus_count);
  out += ", expected ";
  text::append_uint(out, error.surplus_fields);
  out += error.surplus_fields == 1 ? " element in sequence" : " elements in sequence";
  return out;
}

void append_position(std::string& out, std::string_view text, const ReadError& error) {
  std::size_t offset = error.offset;
  if (error.anchor != ReadError::Anchor::Offset) {
    // The path was gathered from the innermost step outwards, while locate is given it from the
    // root down, hence the reversed copy.
    std::vector<std::uint32_t> path(error.path.rbegin(), error.path.rend());
    const ValueLocation at = locate(text, path);
    offset = error.anchor == ReadError::Anchor::Key        ? at.key_begin
             : error.anchor == ReadError::Anchor::ValueEnd ? at.value_last
                                                           : at.value_begin;
  }
  const LineColumn lc = line_column(text, offset);
  out += " at line ";
  text::append_uint(out, lc.line);
  out += " column ";
  text::append_uint(out, lc.column);
}

}  // namespace

// `text` must be the text that was parsed, because the path or offset in the error is resolved
// against it.
DecodeError reply_failure(std::string_view text, const ReadError& error) {
  DecodeError out{error.surplus ? std::string("trailing characters") : error.message};
  append_position(out.message, text, error);
  return out;
}

// Surplus elements are worded with their counts here, where reply_failure says "trailing
// characters"; a null `text` leaves the message without a position.
DecodeError feed_failure(const ReadError& error, const std::string_view* text) {
  DecodeError out{error.surplus ? surplus_text(error) : error.message};
  if (text != nullptr) append_position(out.message, *text, error);
  return out;
}

}  // namespace vaskor::hyperliquid::json
