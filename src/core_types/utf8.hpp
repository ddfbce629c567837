// UTF-8 checks for texts that arrive from the network.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vaskor::utf8 {

// Length of the well-formed character starting at `bytes[i]` (1 to 4), or 0 when the
// bytes there do not form one. `*invalid_length`, when given, receives how many bytes an
// ill-formed start spans before the first byte that cannot continue it (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t* invalid_length = nullptr) noexcept;

// True when `bytes` is well-formed UTF-8: no overlong forms, surrogates or code points
// above U+10FFFF, and no truncated sequence at the end.
bool is_valid(std::string_view bytes) noexcept;

// The bytes as UTF-8, each maximal ill-formed sequence replaced by one U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace vaskor::utf8
