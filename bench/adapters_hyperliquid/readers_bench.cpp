// Reading into records: an l2Book feed message with 20 levels per side, and a
// candleSnapshot reply of 5000 candles. The baseline, measured in the same run, is parsing
// the same text alone, without building records. bench_readers.py compares the figures
// with Python's json.loads and the same field extraction.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adapters_hyperliquid/info/market_records.hpp"
#include "adapters_hyperliquid/info/market_replies.hpp"
#include "adapters_hyperliquid/json/json_reader.hpp"
#include "adapters_hyperliquid/websocket/l2_book_reader.hpp"
#include "adapters_hyperliquid/websocket/ws_message.hpp"

namespace {

using namespace vaskor::hyperliquid;

// Each figure is the fastest of this many timed runs, so seven runs of 20'000 calls parse the book
// 140,000 times.
constexpr int kRepeats = 7;

// The same texts as bench_readers.py builds.
std::string book_message() {
  // Side 0 falls from 100000.5 to 99981.5 and side 1 rises from 100001.5 to 100020.5, so both
  // sides start at their best price and the book is not crossed. Sizes run from 1.25 to 20.25 and
  // order counts from 1 to 20 on each side.
  std::string out = R"({"channel":"l2Book","data":{"coin":"BTC","time":1700000000123,"levels":[)";
  for (int s = 0; s < 2; ++s) {
    out += s == 0 ? "[" : ",[";
    for (int i = 0; i < 20; ++i) {
      if (i > 0) out += ',';
      out += R"({"px":")";
      out += std::to_string(s == 0 ? 100000 - i : 100001 + i);
      out += R"(.5","sz":")";
      out += std::to_string(i + 1);
      out += R"(.25","n":)";
      out += std::to_string(i + 1);
      out += '}';
    }
    out += ']';
  }
  out += "]}}";
  return out;
}

// Candles are one minute apart and each closes one millisecond before the next opens, since T is t
// + 59999 and the step is 60000. For i = 0 the base is 37000, which gives open 37000.5, close
// 37010.5, high 37020.5 and low 36990.5, so low <= open <= close <= high holds in every candle.
std::string candle_reply() {
  std::string out = "[";
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t t = 1700000000000 + std::int64_t{i} * 60000;
    const int base = 37000 + i % 100;
    if (i > 0) out += ',';
    out += R"({"t":)";
    out += std::to_string(t);
    out += R"(,"T":)";
    out += std::to_string(t + 59999);
    out += R"(,"s":"BTC","i":"1m","o":")";
    out += std::to_string(base);
    out += R"(.5","c":")";
    out += std::to_string(base + 10);
    out += R"(.5","h":")";
    out += std::to_string(base + 20);
    out += R"(.5","l":")";
    out += std::to_string(base - 10);
    out += R"(.5","v":")";
    out += std::to_string(i % 50);
    out += R"(.125","n":)";
    out += std::to_string(i % 997);
    out += '}';
  }
  out += ']';
  return out;
}

// Times whole loops of calls rather than single ones, so the two clock reads are spread over all
// iterations. Taking the minimum drops runs slowed by other work on the machine. The start value
// 1e300 is larger than any real timing, so the first run replaces it.
template <typename Body>
double best_ns_per_op(int iterations, Body body) {
  double best = 1e300;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / iterations);
  }
  return best;
}

}  // namespace

int main() {
  const std::string book = book_message();
  const std::string candles = candle_reply();
  // Every timed body adds a size from its result here, and the exit code depends on the total, so
  // the compiler cannot discard the work being measured.
  std::size_t sink = 0;

  // Both texts are read once before timing because the timed bodies dereference their results
  // unchecked. The tests go from left to right: the two results are tested before anything inside
  // them is touched, and only then are the 5000 candles and the 20 levels of the second side
  // counted.
  auto book_check = HyperliquidWsMessage::parse(book);
  auto candles_check = wire::decode_candles(candles);
  if (!book_check || !candles_check || candles_check->size() != 5000 ||
      std::get<HyperliquidWsMessage::L2Book>(book_check->value).data.levels.at(1).size() != 20) {
    std::fprintf(stderr, "readers_bench: sample texts did not read\n");
    return 1;
  }

  // The general reader on its own: it builds the message record and stops there, without turning
  // it into the stream's update.
  const double book_ns = best_ns_per_op(20'000, [&] {
    auto message = HyperliquidWsMessage::parse(book);
    sink += std::get<HyperliquidWsMessage::L2Book>(message->value).data.levels[0].size();
  });
  // What the stream does with a book message: read it straight into the update it hands out.
  const double update_ns = best_ns_per_op(20'000, [&] { sink += read_plain_l2_book_update(book)->bids.size(); });
  // Reaches the same kind of update as the run above, but in two steps: a full message record
  // first, then from_book on the book moved out of it. Set against update_ns, it shows what the
  // direct reader saves.
  const double update_general_ns = best_ns_per_op(20'000, [&] {
    auto message = HyperliquidWsMessage::parse(book);
    sink += records::HyperliquidL2BookUpdate::from_book(
                std::move(std::get<HyperliquidWsMessage::L2Book>(message->value).data))
                .bids.size();
  });
  // Parses the same bytes and asks only for the size of the root, so the ratio of book_ns to this
  // figure is the cost of building records on top of parsing.
  const double book_parse_ns = best_ns_per_op(20'000, [&] {
    auto document = json::Document::parse(book);
    sink += document->root().size();
  });
  // One operation here is a whole reply, so 100 iterations already decode 500,000 candles per run;
  // divide the figure by 5000 for the cost of one candle.
  const double candles_ns = best_ns_per_op(100, [&] { sink += wire::decode_candles(candles)->size(); });
  const double candles_parse_ns = best_ns_per_op(100, [&] {
    auto document = json::Document::parse(candles);
    sink += document->root().size();
  });

  std::printf("l2Book message, 20 levels/side (%zu bytes)  %11.1f ns/op\n", book.size(), book_ns);
  std::printf("  parse alone (base)                          %11.1f ns/op  (records x%.2f of parsing alone)\n",
              book_parse_ns, book_ns / book_parse_ns);
  std::printf("l2Book message to the stream's update           %11.1f ns/op  (x%.2f of parsing alone)\n", update_ns,
              update_ns / book_parse_ns);
  std::printf("  the same through the general message reader %11.1f ns/op\n", update_general_ns);
  std::printf("candleSnapshot, 5000 candles (%zu bytes)   %11.1f ns/op\n", candles.size(), candles_ns);
  std::printf("  parse alone (base)                          %11.1f ns/op  (records x%.2f of parsing alone)\n",
              candles_parse_ns, candles_ns / candles_parse_ns);
  std::printf("RESULT l2book_bytes=%zu l2book_ns=%.1f l2book_update_ns=%.1f candles_bytes=%zu candles_ns=%.1f\n",
              book.size(), book_ns, update_ns, candles.size(), candles_ns);
  return sink == 0 ? 1 : 0;
}
