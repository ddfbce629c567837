// The 32 bytes of an account's private key. They live on the heap, are wiped when
// released, cannot be copied and have no text form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vaskor::hyperliquid {

class PrivateKey {
 public:
  static constexpr std::size_t kSize = 32;

  // Hex text, optionally behind an exact "0x". Fails with "Odd number of digits",
  // "Invalid character {:?} at position {}" or "Private key must be 32 bytes", checked in
  // that order; the failure text shows at most the one offending character.
  static std::expected<PrivateKey, std::string> parse(std::string_view text);

  std::span<const std::uint8_t, kSize> bytes() const { return *bytes_; }

 private:
  struct Wipe {
    void operator()(std::array<std::uint8_t, kSize>* bytes) const noexcept;
  };
  explicit PrivateKey(std::unique_ptr<std::array<std::uint8_t, kSize>, Wipe> bytes) : bytes_(std::move(bytes)) {}

  std::unique_ptr<std::array<std::uint8_t, kSize>, Wipe> bytes_;
};

// A byte shown as a quoted character with debug escapes: 'a', '\n', '\'', '\\', '\u{80}';
// bytes from 0x80 stand for the character with that code point.
std::string debug_char_text(std::uint8_t byte);

}  // namespace vaskor::hyperliquid
