/*
 * Checks the bytes one sequence at a time: the lead byte fixes how many continuation bytes must
 * follow and which range the first of them may have.
 */
#include "adapters_hyperliquid/websocket/utf8.hpp"

#include <cstddef>

namespace vaskor::hyperliquid {

bool is_valid_utf8(std::string_view bytes) noexcept {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int need = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    // ED must be tested before the range E1 to EF that contains it, or ED A0 80, a surrogate,
    // would pass.
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, low = 0xA0;
    else if (lead == 0xED) need = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, low = 0x90;
    else if (lead == 0xF4) need = 3, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else return false;
    // Keeps the reads below inside the view: for a final E2 82, n - i is 2 and need is 2, so it is
    // rejected.
    if (n - i <= static_cast<std::size_t>(need)) return false;
    for (int k = 1; k <= need; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += static_cast<std::size_t>(need) + 1;
  }
  return true;
}

}  // namespace vaskor::hyperliquid
