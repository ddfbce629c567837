/*
 * Turns hex text into key bytes held by a pointer whose deleter overwrites them before freeing.
 * Parsing validates the whole text before it allocates, so a rejected text leaves no decoded bytes
 * behind.
 */
#include "adapters_hyperliquid/exchange/private_key.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "core_types/hex.hpp"
#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid {

void PrivateKey::Wipe::operator()(std::array<std::uint8_t, kSize>* bytes) const noexcept {
  // A plain memset just before the delete could be dropped by the compiler as a dead store; this
  // call is not.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  delete bytes;
}

std::string debug_char_text(std::uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  switch (byte) {
    case 0x00: out += "\\0"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    default:
      // Controls (C0, DEL, C1), the no-break space and the soft hyphen are not
      // printable; every other code point up to 0xFF is shown as itself.
      if (byte < 0x20 || (byte >= 0x7f && byte <= 0xa0) || byte == 0xad) {
        out += "\\u{";
        if (byte >= 0x10) out += kHex[byte >> 4];
        out += kHex[byte & 0x0f];
        out += '}';
      } else if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else {
        // Two-byte UTF-8 for code points 0x80 to 0xFF: 0xe9 becomes 0xc3 0xa9.
        out += static_cast<char>(0xc0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3f));
      }
  }
  out += '\'';
  return out;
}

std::expected<PrivateKey, std::string> PrivateKey::parse(std::string_view text) {
  // Positions in the messages count from after the prefix: "0xg1" reports position 0.
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::unexpected(std::string("Odd number of digits"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex::digit_value(text[i]) < 0) {
      std::string message = "Invalid character ";
      message += debug_char_text(static_cast<std::uint8_t>(text[i]));
      message += " at position ";
      text::append_uint(message, i);
      return std::unexpected(std::move(message));
    }
  }
  // Empty text and a bare "0x" pass both earlier checks and fail here.
  if (text.size() != 2 * kSize) return std::unexpected(std::string("Private key must be 32 bytes"));
  std::unique_ptr<std::array<std::uint8_t, kSize>, Wipe> bytes(new std::array<std::uint8_t, kSize>{});
  // Decodes straight into the owned array, with no intermediate buffer that would need its own
  // wipe. The high digit comes first: "a5" gives 10 * 16 + 5 = 165.
  for (std::size_t i = 0; i < kSize; ++i) {
    (*bytes)[i] = static_cast<std::uint8_t>(hex::digit_value(text[2 * i]) << 4 | hex::digit_value(text[2 * i + 1]));
  }
  return PrivateKey(std::move(bytes));
}

}  // namespace vaskor::hyperliquid
