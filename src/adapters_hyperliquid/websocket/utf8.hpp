// UTF-8 validity of a received binary frame.
#pragma once

#include <string_view>

namespace vaskor::hyperliquid {

// True when `bytes` is well-formed UTF-8: no overlong forms, surrogates or code points
// above U+10FFFF, and no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace vaskor::hyperliquid
