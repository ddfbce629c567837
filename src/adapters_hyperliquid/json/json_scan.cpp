/*
 * Works on raw JSON bytes in three independent ways. FaultFinder is a recursive-descent check that
 * stops at the first fault and records its message and offset. Walker steps over values without
 * checking them, and `locate` uses it to turn a path of indexes into byte offsets.
 * readable_numbers copies a text while rewriting the numbers that do not fit 64 bits, sharing
 * scan_number with the fault check so that both agree on where a number ends. The last two expect
 * well-formed text, but still stop at its end if it is cut short.
 */
#include "adapters_hyperliquid/json/json_scan.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace vaskor::hyperliquid::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `c` must already have passed is_hex; any other byte would give a meaningless value.
unsigned hex_value(char c) {
  if (is_digit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Length of the well-formed UTF-8 sequence starting at `p`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t p) {
  const auto byte = [&](std::size_t i) -> unsigned {
    // 0x100 is above every byte value, so a sequence cut off by the end of the text fails each
    // range test below.
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u;
  };
  const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    const unsigned b = byte(i);
    return b >= lo && b <= hi;
  };
  const unsigned b0 = byte(p);
  if (b0 < 0x80) return 1;
  // C0 and C1 could only start overlong two-byte forms, so they fall through to 0, as do stray
  // continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(p + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate, U+D800 to U+DFFF.
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(p + 1, lo, hi) && cont(p + 2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // F0 needs 90 or more to avoid an overlong form, and F4 at most 8F to stay within U+10FFFF.
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(p + 1, lo, hi) && cont(p + 2) && cont(p + 3) ? 4 : 0;
  }
  return 0;
}

// When `valid` is false, `end` is the offset of the byte that broke the grammar, and FaultFinder
// reports it as the place of the fault.
struct NumberToken {
  std::size_t end = 0;
  bool integer = true;  // no fraction, no exponent
  bool valid = false;
};

// Reads the number grammar from `p`; `end` is where it stopped.
NumberToken scan_number(std::string_view s, std::size_t p) {
  NumberToken t;
  // The '\0' given past the end matches no character of the grammar, so the tests below need no
  // bounds checks.
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (at(p) == '-') ++p;
  if (at(p) == '0') {
    ++p;
    // "01" stops with `end` at the 1.
    if (is_digit(at(p))) {  // no leading zeros
      t.end = p;
      return t;
    }
  } else if (is_digit(at(p))) {
    while (is_digit(at(p))) ++p;
  } else {
    t.end = p;
    return t;
  }
  if (at(p) == '.') {
    t.integer = false;
    ++p;
    if (!is_digit(at(p))) {
      t.end = p;
      return t;
    }
    while (is_digit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    t.integer = false;
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    if (!is_digit(at(p))) {
      t.end = p;
      return t;
    }
    while (is_digit(at(p))) ++p;
  }
  t.end = p;
  t.valid = true;
  return t;
}

// Whether an integer literal lies within i64 (negative) or u64 (otherwise).
bool fits_64_bits(std::string_view literal) {
  const bool negative = !literal.empty() && literal.front() == '-';
  // The sign is cut off because from_chars takes no minus for an unsigned type.
  const std::string_view digits = negative ? literal.substr(1) : literal;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  // The negative range reaches one further than the positive: -9223372036854775808 has the
  // magnitude 2^63 and fits, while -9223372036854775809 does not.
  return !negative || value <= std::uint64_t{1} << 63;
}

// Whether a well-formed number that is read as a double is too large for one. Values too
// small for a double read as zero, as JSON readers commonly do.
bool overflows_double(std::string_view literal) {
  double value = 0.0;
  const char* first = literal.data();
  const char* last = first + literal.size();
  if (*first == '-') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // from_chars reports this same code for values too large and too small, and the rest of the
  // function tells them apart.
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: decide between overflow and underflow from the decimal magnitude.
  std::size_t p = static_cast<std::size_t>(first - literal.data());
  // Power of ten of the first nonzero digit. Only its final sign matters, as a value out of range
  // lies hundreds of powers away from 1.
  long magnitude = 0;
  std::size_t int_digits = 0;
  while (p < literal.size() && literal[p] == '0') ++p;
  while (p < literal.size() && is_digit(literal[p])) ++int_digits, ++p;
  if (int_digits > 0) {
    // 12.5e400 has two integer digits, so 1, and with the exponent 401: an overflow.
    magnitude = static_cast<long>(int_digits) - 1;
    while (p < literal.size() && literal[p] != 'e' && literal[p] != 'E') ++p;
  } else {
    if (p < literal.size() && literal[p] == '.') ++p;
    long zeros = 0;
    while (p < literal.size() && literal[p] == '0') ++zeros, ++p;
    // 0.001e-400 has two zeros after the point, so -3, and with the exponent -403: an underflow.
    magnitude = -zeros - 1;
    while (p < literal.size() && literal[p] != 'e' && literal[p] != 'E') ++p;
  }
  if (p < literal.size()) {
    ++p;
    bool negative = false;
    if (literal[p] == '+' || literal[p] == '-') negative = literal[p++] == '-';
    long exponent = 0;
    while (p < literal.size()) {
      // Digits stop counting once the exponent reaches 100000, which keeps a very long one from
      // overflowing `long`.
      if (exponent < 100000) exponent = exponent * 10 + (literal[p] - '0');
      ++p;
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

// Each grammar method starts with p_ on the first byte of its token and leaves it just past the
// last. A false result means that fault_ is set, and callers must return at once so that the first
// fault is the one kept.
class FaultFinder {
 public:
  FaultFinder(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  std::optional<SyntaxFault> run() {
    if (!value(0)) return std::move(fault_);
    skip_space();
    // For "1 2" the fault is at offset 2, the first byte after the value and its whitespace.
    if (p_ < s_.size()) return SyntaxFault{"trailing characters", p_};
    return std::nullopt;
  }

 private:
  // Returns false so that a caller can record the fault and give up in one statement.
  bool fail(const char* message, std::size_t at) {
    fault_ = SyntaxFault{message, at};
    return false;
  }
  bool eof() const { return p_ >= s_.size(); }
  void skip_space() {
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  }

  bool value(int depth) {
    skip_space();
    if (eof()) return fail("EOF while parsing a value", p_);
    switch (s_[p_]) {
      case '{':
        // `depth` counts the containers already open. With a limit of 127 the 128th opening
        // bracket is refused at its own offset, which also bounds the recursion.
        if (depth + 1 > max_depth_) return fail("recursion limit exceeded", p_);
        return object(depth + 1);
      case '[':
        if (depth + 1 > max_depth_) return fail("recursion limit exceeded", p_);
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        if (s_[p_] == '-' || is_digit(s_[p_])) return number();
        return fail("expected value", p_);
    }
  }

  // Compares byte by byte to place the fault exactly: "trxe" fails at offset 2. What follows the
  // word is left to the caller, so "truex" ends as trailing characters.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (eof()) return fail("EOF while parsing a value", p_);
      if (s_[p_] != c) return fail("expected ident", p_);
      ++p_;
    }
    return true;
  }

  bool number() {
    const NumberToken t = scan_number(s_, p_);
    // Stopping at the end of the text means the number was cut short, as in "-" or "1."; stopping
    // earlier means a wrong byte.
    if (!t.valid) return fail(t.end >= s_.size() ? "EOF while parsing a value" : "invalid number", t.end);
    p_ = t.end;
    return true;
  }

  bool string() {
    ++p_;  // opening quote
    while (true) {
      if (eof()) return fail("EOF while parsing a string", p_);
      const auto byte = static_cast<unsigned char>(s_[p_]);
      if (byte == '"') {
        ++p_;
        return true;
      }
      if (byte == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (byte < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
      // Takes the whole sequence at once, so continuation bytes are never judged on their own.
      const std::size_t length = utf8_length(s_, p_);
      if (length == 0) return fail("invalid UTF-8", p_);
      p_ += length;
    }
  }

  // At a backslash inside a string.
  bool escape() {
    ++p_;
    if (eof()) return fail("EOF while parsing a string", p_);
    const char c = s_[p_];
    if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
      ++p_;
      return true;
    }
    if (c != 'u') return fail("invalid escape", p_);
    ++p_;
    unsigned unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape", p_);
    // Outside the surrogate range one unit is a whole character.
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    // A leading surrogate must be followed by an escaped trailing one.
    if (p_ + 1 >= s_.size()) return fail("EOF while parsing a string", s_.size());
    // Both bytes can be read because the line above has ruled out the end of the text.
    if (s_[p_] != '\\' || s_[p_ + 1] != 'u') return fail("lone leading surrogate in hex escape", p_);
    p_ += 2;
    unsigned low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", p_);
    return true;
  }

  // `unit` must be 0 on entry. For 20AC it goes 2, 32, 522, 8364. On failure p_ stays on the bad
  // digit.
  bool hex4(unsigned& unit) {
    for (int i = 0; i < 4; ++i) {
      if (eof()) return fail("EOF while parsing a string", p_);
      if (!is_hex(s_[p_])) return fail("invalid escape", p_);
      unit = unit * 16 + hex_value(s_[p_++]);
    }
    return true;
  }

  bool object(int depth) {
    ++p_;  // '{'
    skip_space();
    if (eof()) return fail("EOF while parsing an object", p_);
    if (s_[p_] == '}') {
      ++p_;
      return true;
    }
    while (true) {
      // p_ is within the text at the top of each round: the end was tested before the loop and
      // again after each comma.
      if (s_[p_] != '"') return fail("key must be a string", p_);
      if (!string()) return false;
      skip_space();
      if (eof()) return fail("EOF while parsing an object", p_);
      if (s_[p_] != ':') return fail("expected `:`", p_);
      ++p_;
      if (!value(depth)) return false;
      skip_space();
      if (eof()) return fail("EOF while parsing an object", p_);
      if (s_[p_] == '}') {
        ++p_;
        return true;
      }
      if (s_[p_] != ',') return fail("expected `,` or `}`", p_);
      ++p_;
      skip_space();
      if (eof()) return fail("EOF while parsing an object", p_);
      // Tested here because the next round would call the same brace a key that is not a string.
      if (s_[p_] == '}') return fail("trailing comma", p_);
    }
  }

  bool array(int depth) {
    ++p_;  // '['
    skip_space();
    if (eof()) return fail("EOF while parsing a list", p_);
    if (s_[p_] == ']') {
      ++p_;
      return true;
    }
    while (true) {
      if (!value(depth)) return false;
      skip_space();
      if (eof()) return fail("EOF while parsing a list", p_);
      if (s_[p_] == ']') {
        ++p_;
        return true;
      }
      if (s_[p_] != ',') return fail("expected `,` or `]`", p_);
      ++p_;
      skip_space();
      if (eof()) return fail("EOF while parsing a list", p_);
      // Without this test value() would report the bracket as "expected value".
      if (s_[p_] == ']') return fail("trailing comma", p_);
    }
  }

  std::string_view s_;
  int max_depth_;
  std::size_t p_ = 0;
  std::optional<SyntaxFault> fault_;
};

// Walks well-formed text; every step stays within the text even if it is not.
class Walker {
 public:
  explicit Walker(std::string_view text) : s_(text) {}

  std::size_t pos() const { return p_; }
  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[p_]; }
  void advance() {
    if (!at_end()) ++p_;
  }
  void skip_space() {
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  }

  void skip_string() {
    advance();  // opening quote
    while (!at_end() && s_[p_] != '"') p_ += s_[p_] == '\\' ? 2 : 1;
    // A backslash as the last byte makes the two-byte step overshoot by one.
    if (p_ > s_.size()) p_ = s_.size();
    advance();  // closing quote
  }

  // Skips one value; nesting is followed with a counter, not recursion.
  void skip_value() {
    skip_space();
    std::size_t depth = 0;
    // A scalar takes one round; a container goes on until its closing bracket brings `depth` back
    // to 0. Each round before the end of the text moves at least one byte, so the loop ends.
    do {
      const char c = peek();
      if (c == '"') {
        skip_string();
      } else if (c == '{' || c == '[') {
        ++depth;
        advance();
      } else if (c == '}' || c == ']') {
        // The guard keeps a stray closing bracket from wrapping the unsigned counter.
        if (depth > 0) --depth;
        advance();
      } else if (c == ',' || c == ':' || is_space(c)) {
        advance();
      } else {
        while (!at_end() && !is_space(s_[p_]) && s_[p_] != ',' && s_[p_] != ']' && s_[p_] != '}') ++p_;
      }
      if (at_end()) return;
    } while (depth > 0);
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
};

}  // namespace

std::optional<SyntaxFault> find_syntax_fault(std::string_view text, int max_depth) {
  return FaultFinder(text, max_depth).run();
}

ReadableNumbers readable_numbers(std::string_view text) {
  ReadableNumbers readable;
  std::string& out = readable.text;
  out.reserve(text.size() + 16);
  std::size_t numbers = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    // Strings are copied whole, so digits inside them are neither rewritten nor counted.
    if (c == '"') {
      const std::size_t begin = p++;
      while (p < text.size() && text[p] != '"') p += text[p] == '\\' ? 2 : 1;
      p = std::min(p + 1, text.size());
      out.append(text.substr(begin, p - begin));
    } else if (c == '-' || is_digit(c)) {
      const NumberToken t = scan_number(text, p);
      const std::size_t end = std::max(t.end, p + 1);
      const std::string_view literal = text.substr(p, end - p);
      // True for each valid number that will be read as a double: those with a fraction or
      // exponent, and integers outside the 64-bit ranges.
      const bool wide = t.valid && !(t.integer && fits_64_bits(literal));
      if (wide && overflows_double(literal)) {
        // `numbers` has not yet counted this one, so it is the place from 0: [1,-1e400] becomes
        // [1,0.0] with the entry {1, true}.
        readable.infinities.push_back(Infinity{numbers, c == '-'});
        out += "0.0";
      } else {
        out.append(literal);
        // 18446744073709551616, which is 2^64, becomes 18446744073709551616.0.
        if (wide && t.integer) out += ".0";
      }
      numbers += t.valid ? 1 : 0;
      p = end;
    } else {
      out += c;
      ++p;
    }
  }
  return readable;
}

// For {"a":1,"b":[7,8]} and the path 1, 0 the key begins at 7, and the value begins and ends at
// 12.
ValueLocation locate(std::string_view text, std::span<const std::uint32_t> path) {
  Walker w(text);
  w.skip_space();
  // Array steps do not move this, so it stays at the key of the last object entered, or at the
  // root if there was none.
  std::size_t key_begin = w.pos();
  for (const std::uint32_t step : path) {
    const char open = w.peek();
    // A path that leads into a scalar stops there and gives the scalar's own place.
    if (open != '{' && open != '[') break;
    w.advance();
    for (std::uint32_t i = 0;; ++i) {
      w.skip_space();
      if (open == '{') {
        key_begin = w.pos();
        w.skip_string();
        w.skip_space();
        w.advance();  // ':'
        w.skip_space();
      }
      // Tested after the key is passed, so the walker stands on the member's value, ready for the
      // next step.
      if (i == step || w.at_end()) break;
      w.skip_value();
      w.skip_space();
      w.advance();  // ','
    }
  }
  w.skip_space();
  const std::size_t begin = w.pos();
  w.skip_value();
  const std::size_t end = w.pos();
  // `end` is one past the value. If nothing was left to skip, the last byte falls back to the
  // first rather than landing before it.
  return ValueLocation{key_begin, begin, end > begin ? end - 1 : begin};
}

LineColumn line_column(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  LineColumn at{1, 1};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  at.column = offset - line_start + 1;
  return at;
}

}  // namespace vaskor::hyperliquid::json
