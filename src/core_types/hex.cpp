/*
 * Converts bytes to hex text and back. encode runs append on an empty string, and decode reads two
 * characters per byte through digit_value, giving up at the first bad one.
 */
#include "core_types/hex.hpp"

namespace vaskor::hex {

void append(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t start = out.size();
  // Sizes the string once and then writes through a pointer; existing text before start is kept.
  out.resize(start + bytes.size() * 2);
  char* p = out.data() + start;
  for (std::uint8_t b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 0x0f];
  }
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  append(out, bytes);
  return out;
}

int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Empty text passes this test and decodes to an empty vector, not nullopt.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = digit_value(text[2 * i]);
    const int lo = digit_value(text[2 * i + 1]);
    // Must come before the shift, since -1 would otherwise merge into a plausible byte. For "3f",
    // 3 and 15 give 63.
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bytes;
}

}  // namespace vaskor::hex
