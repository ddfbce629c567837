#include "adapters_hyperliquid/websocket/l2_book_reader.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vaskor::hyperliquid {
namespace {

using records::HyperliquidL2Level;

// One pass over the text, refusing at the first byte outside the narrow form described in the
// header. Nothing here has to judge JSON in general: what is refused goes to the full parser.
class PlainBookScanner {
 public:
  explicit PlainBookScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<records::HyperliquidL2BookUpdate> read() {
    // Both sides are read into one scratch list per thread, then copied out at their exact
    // sizes: one allocation per side, whatever the depth of the book. A list that grew for an
    // unusually deep book gives its memory back.
    constexpr std::size_t kKeptLevels = 4096;
    thread_local std::vector<HyperliquidL2Level> levels;
    if (levels.capacity() > kKeptLevels) levels = {};
    levels.clear();
    levels_ = &levels;
    if (!message() || p_ != end_) return std::nullopt;
    const auto first = levels.begin();
    const auto asks = first + static_cast<std::ptrdiff_t>(bids_);
    return records::HyperliquidL2BookUpdate::from_levels(std::string(coin_), time_,
                                                         std::vector<HyperliquidL2Level>(first, asks),
                                                         std::vector<HyperliquidL2Level>(asks, levels.end()));
  }

 private:
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // The bytes of `literal`, taken when they come next.
  template <std::size_t N>
  bool take(const char (&literal)[N]) {
    constexpr std::size_t size = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, literal, size) != 0) return false;
    p_ += size;
    return true;
  }

  // A string of printable ASCII: no escape, control or non-ASCII byte, so its bytes are its text.
  bool text(std::string_view& out) {
    if (!take('"')) return false;
    const char* const first = p_;
    for (; p_ != end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(first, static_cast<std::size_t>(p_ - first));
        ++p_;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  // A price or size: a string, read as every other wire number is read.
  bool decimal(double& out) {
    std::string_view number;
    if (!text(number)) return false;
    out = records::parse_wire_number(number);
    return true;
  }

  // Decimal digits without sign, fraction, exponent or leading zero, at most `max`.
  bool whole_number(std::uint64_t max, std::uint64_t& out) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    std::uint64_t value = static_cast<std::uint64_t>(*p_++ - '0');
    if (value == 0) {
      out = 0;
      return p_ == end_ || *p_ < '0' || *p_ > '9';
    }
    for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
      if (__builtin_mul_overflow(value, 10u, &value) ||
          __builtin_add_overflow(value, static_cast<std::uint64_t>(*p_ - '0'), &value))
        return false;
    }
    out = value;
    return value <= max;
  }

  // `{` members `}`: `member()` takes one key and its value, refusing unknown keys and repeats.
  template <class Member>
  bool object(Member&& member) {
    if (!take('{')) return false;
    do {
      if (!member()) return false;
    } while (take(','));
    return take('}');
  }

  bool level() {
    HyperliquidL2Level level;
    bool px = false, sz = false, n = false;
    const bool read = object([&] {
      if (take("\"px\":")) return !px && decimal(level.price) && (px = true);
      if (take("\"sz\":")) return !sz && decimal(level.size) && (sz = true);
      if (take("\"n\":")) {
        std::uint64_t count = 0;
        if (n || !whole_number(std::numeric_limits<std::uint32_t>::max(), count)) return false;
        level.num_orders = static_cast<std::uint32_t>(count);
        return n = true;
      }
      return false;
    });
    if (!read || !px || !sz || !n) return false;
    levels_->push_back(level);
    return true;
  }

  // `[` levels `]`, possibly empty.
  bool side() {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!level()) return false;
    } while (take(','));
    return take(']');
  }

  // Up to two sides: the bids, then the asks.
  bool sides() {
    if (!take('[')) return false;
    if (take(']')) return true;
    if (!side()) return false;
    bids_ = levels_->size();
    if (take(',') && !side()) return false;
    return take(']');
  }

  bool book() {
    bool coin = false, time = false, levels = false;
    const bool read = object([&] {
      if (take("\"coin\":")) return !coin && text(coin_) && (coin = true);
      if (take("\"time\":")) {
        return !time && whole_number(std::numeric_limits<std::uint64_t>::max(), time_) && (time = true);
      }
      if (take("\"levels\":")) return !levels && sides() && (levels = true);
      return false;
    });
    return read && coin && time && levels;
  }

  bool message() {
    bool channel = false, data = false;
    const bool read = object([&] {
      if (take("\"channel\":\"l2Book\"")) return !channel && (channel = true);
      if (take("\"data\":")) return !data && book() && (data = true);
      return false;
    });
    return read && channel && data;
  }

  const char* p_;
  const char* const end_;
  std::vector<HyperliquidL2Level>* levels_ = nullptr;
  std::size_t bids_ = 0;  // levels of the first side; the rest are the asks
  std::string_view coin_;
  std::uint64_t time_ = 0;
};

}  // namespace

std::optional<records::HyperliquidL2BookUpdate> read_plain_l2_book_update(std::string_view text) {
  return PlainBookScanner(text).read();
}

}  // namespace vaskor::hyperliquid
