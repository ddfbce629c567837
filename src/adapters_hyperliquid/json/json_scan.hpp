// A plain byte scanner over JSON text, used on the slow paths of the readers: it names the
// first syntax fault of a text and where it is, finds the text position of a value the
// readers point at, and rewrites the numbers that the parser cannot take as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vaskor::hyperliquid::json {

// Arrays and objects nest at most this deep; the outermost one is level 1.
inline constexpr int kMaxDepth = 127;

struct SyntaxFault {
  std::string message;  // "trailing characters", "recursion limit exceeded", "expected value", ...
  std::size_t offset;   // byte where reading stopped
};

// The first fault of `text` read as exactly one JSON value with optional whitespace around
// it, or nothing when the text is well-formed. A number of any size is well-formed.
std::optional<SyntaxFault> find_syntax_fault(std::string_view text, int max_depth = kMaxDepth);

struct Infinity {
  std::size_t number;  // place among the numbers of the text, from 0
  bool negative;
};

struct ReadableNumbers {
  std::string text;
  std::vector<Infinity> infinities;  // in text order
};

// `text` (well-formed) rewritten for a parser bound to 64-bit numbers. An integer literal
// outside both 64-bit integer ranges gets ".0", so that it reads as a float, as such integers
// are read everywhere. A number beyond the double range becomes 0.0 and is listed: the
// caller sets it to the infinity of its sign, the float it rounds to.
ReadableNumbers readable_numbers(std::string_view text);

struct ValueLocation {
  std::size_t key_begin;    // the member's key, when the last step entered an object
  std::size_t value_begin;  // first byte of the value
  std::size_t value_last;   // last byte of the value
};

// Where the value reached from the root by `path` stands in `text` (well-formed). Each step
// is a member index of an object or an element index of an array, outermost first.
ValueLocation locate(std::string_view text, std::span<const std::uint32_t> path);

struct LineColumn {
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in bytes
};

LineColumn line_column(std::string_view text, std::size_t offset);

}  // namespace vaskor::hyperliquid::json
