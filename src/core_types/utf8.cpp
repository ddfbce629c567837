/*
 * Walks UTF-8 text one sequence at a time: the length routine classifies the bytes at an index,
 * and both the validator and the repairing copy advance by what it returns. A length of zero marks
 * an ill-formed start, where the validator gives up and the copy writes a replacement and moves
 * past the reported bytes.
 */
#include "core_types/utf8.hpp"

namespace vaskor::utf8 {

// The index must be below the size, because the lead byte is read without a check.
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t* invalid_length) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return 1;
  // Continuation count and the allowed range of the first continuation byte.
  int need = 0;
  // Only the first continuation byte has a narrowed range: E0 80 would be overlong, ED A0 a
  // surrogate and F4 90 above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1;
  else if (lead == 0xE0) need = 2, low = 0xA0;
  else if (lead == 0xED) need = 2, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) need = 2;
  else if (lead == 0xF0) need = 3, low = 0x90;
  else if (lead == 0xF4) need = 3, high = 0x8F;
  else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
  std::size_t j = i + 1;
  bool valid = need > 0;
  for (int k = 0; valid && k < need; ++k, ++j) {
    const auto next = j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : 0;
    valid = j < bytes.size() && next >= (k == 0 ? low : 0x80) && next <= (k == 0 ? high : 0xBF);
    if (!valid) break;
  }
  if (valid) return j - i;
  // The loop stops with j on the offending byte, so E2 82 41 reports 2 and the 41 is then read as
  // its own character.
  if (invalid_length) *invalid_length = j - i;
  return 0;
}

bool is_valid(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t skip = 1;
    const std::size_t length = sequence_length(bytes, i, &skip);
    if (length > 0) {
      out.append(bytes.data() + i, length);
      i += length;
    } else {
      out += kReplacement;
      i += skip;
    }
  }
  return out;
}

}  // namespace vaskor::utf8
