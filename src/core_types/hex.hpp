// Lowercase hexadecimal encoding and a strict decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vaskor::hex {

std::string encode(std::span<const std::uint8_t> bytes);
void append(std::string& out, std::span<const std::uint8_t> bytes);

// Value of one hex digit (0-9, a-f, A-F), or -1.
int digit_value(char c) noexcept;

// Decodes an even-length text of hex digits; nullopt on any other input.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace vaskor::hex
