/*
 * Holds read_plain_l2_book_update, a short cut for one compact form of an l2Book message, to the
 * result of the general reader, which is HyperliquidWsMessage::parse followed by
 * HyperliquidL2BookUpdate::from_book. The short cut may do one of two things with a text: return
 * the same update bit for bit, or return no value. fast_path_agrees checks this, on texts that
 * message and level put together from raw JSON pieces. The tests cover forms that must be read,
 * forms that must be refused, and random mixes of both.
 */
#include "adapters_hyperliquid/websocket/l2_book_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adapters_hyperliquid/websocket/ws_message.hpp"

namespace vaskor::hyperliquid {
namespace {

using records::HyperliquidL2BookUpdate;
using records::HyperliquidL2Level;

// Doubles compared by their bits, so NaN and -0.0 count too.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The sizes are compared first so that one index is valid for both vectors. Position counts: the
// same levels in another order are not the same.
bool same_levels(const std::vector<HyperliquidL2Level>& a, const std::vector<HyperliquidL2Level>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i].price, b[i].price) || !same(a[i].size, b[i].size) || a[i].num_orders != b[i].num_orders)
      return false;
  }
  return true;
}

// The short cut's update for `text` against the general reader's, when the short cut read it.
::testing::AssertionResult fast_path_agrees(const std::string& text) {
  // A refusal counts as success, because the short cut may leave a text to the general reader.
  // Tests that need the text to be read must check has_value() themselves, or a reader that
  // refuses everything would pass.
  const auto fast = read_plain_l2_book_update(text);
  if (!fast) return ::testing::AssertionSuccess() << "refused";
  // Once the short cut has read a text, the general reader must accept it too, and as a book; an
  // error or another channel is a disagreement.
  auto general = HyperliquidWsMessage::parse(text);
  if (!general) return ::testing::AssertionFailure() << "the general reader fails: " << general.error().message;
  auto* book = std::get_if<HyperliquidWsMessage::L2Book>(&general->value);
  if (book == nullptr) return ::testing::AssertionFailure() << "the general reader reads another channel";
  const auto expected = HyperliquidL2BookUpdate::from_book(book->data);
  // The figures derived from the levels are compared as strictly as the levels. Adding the same
  // sizes in another order can change the last bit of a total, and that would already fail here.
  const bool equal = fast->coin == expected.coin && fast->timestamp_ms == expected.timestamp_ms &&
                     same_levels(fast->bids, expected.bids) && same_levels(fast->asks, expected.asks) &&
                     same(fast->best_bid, expected.best_bid) && same(fast->best_ask, expected.best_ask) &&
                     same(fast->mid_price, expected.mid_price) && same(fast->spread, expected.spread) &&
                     same(fast->spread_bps, expected.spread_bps) &&
                     same(fast->total_bid_size, expected.total_bid_size) &&
                     same(fast->total_ask_size, expected.total_ask_size) && same(fast->imbalance, expected.imbalance);
  if (!equal) return ::testing::AssertionFailure() << "the updates differ";
  return ::testing::AssertionSuccess() << "read";
}

// The arguments are raw JSON and go in as they are, so a string brings its own quotes and a test
// can put null or an array where a value belongs. message("[]") gives
// {"channel":"l2Book","data":{"coin":"BTC","time":5,"levels":[]}}.
std::string message(const std::string& levels, const std::string& coin = R"("BTC")", const std::string& time = "5") {
  return R"({"channel":"l2Book","data":{"coin":)" + coin + R"(,"time":)" + time + R"(,"levels":)" + levels + "}}";
}

// Takes raw JSON as well: px and sz carry their quotes, n has none. With "1" in quotes as px and
// the defaults, the result is {"px":"1","sz":"1","n":1}.
std::string level(const std::string& px, const std::string& sz = R"("1")", const std::string& n = "1") {
  return R"({"px":)" + px + R"(,"sz":)" + sz + R"(,"n":)" + n + "}";
}

// The compact form the exchange sends reads straight to the general reader's update: members
// in any order, and any price or size text, read as the general reader reads it.
TEST(L2BookReader, PlainBooksReadToTheUpdateOfTheGeneralReader) {
  // The limits covered are no side, one side and two sides, with and without levels; an empty
  // coin; a time of 0 and of the u64 maximum; and an n of 0 and of 4294967295, the u32 maximum.
  const std::string plain[] = {
      message("[[" + level(R"("100.5")", R"("2")", "3") + "," + level(R"("99")", R"("1.5")") + "],[" +
              level(R"("101")", R"("4")", "2") + "]]"),
      R"({"data":{"levels":[[],[{"n":7,"sz":"2","px":"3"}]],"time":18446744073709551615,"coin":"BTC"},"channel":"l2Book"})",
      message("[]", R"("")", "0"),
      message("[[]]"),
      message("[[],[]]"),
      message("[[" + level(R"("1")", R"("1")", "0") + "],[" + level(R"("2")", R"("1")", "4294967295") + "]]"),
      message(R"([[{"px":"1","sz":"2","n":1}]])", R"("@107 #1 +5 -A_b.c~")"),
      // Price and size texts in every form the wire number reading knows.
      message("[[" + level(R"("inf")", R"("1e3")") + "," + level(R"("abc")", R"("+1")") + "," +
              level(R"("")", R"("-0")") + "," + level(R"("nan")", R"(".5")") + "," + level(R"("5.")", R"("-2.25")") +
              "," + level(R"("0001.50")", R"("12345678901234567")") + "," + level(R"("1e999")", R"("0x10")") + "," +
              level(R"x("NaN(1)")x", R"("1 ")") + "],[" + level(R"("-1")", R"("1.7976931348623157e308")") + "]]"),
  };
  for (const auto& text : plain) {
    SCOPED_TRACE(text);
    // Needed before the comparison, which would also succeed on a refusal.
    ASSERT_TRUE(read_plain_l2_book_update(text).has_value());
    EXPECT_TRUE(fast_path_agrees(text));
  }
}

// Everything else goes to the general reader, which reads what it can and reports the rest.
TEST(L2BookReader, LeavesEveryOtherFormToTheGeneralReader) {
  // A valid level, so that a text built around it is refused for what surrounds it and not for the
  // level.
  const std::string lvl = level(R"("1")");
  // Refused does not mean invalid: a space after a colon or an escaped letter is good JSON, only
  // not the compact form. The integers 18446744073709551616 and 4294967296 lie one past the u64
  // and u32 maxima that the plain list above has read. A form newly taken by the short cut has to
  // move from this list to the plain one.
  const std::string refused[] = {
      // other shapes and channels
      R"(["l2Book",{"coin":"BTC","time":5,"levels":[]}])",
      R"({"channel":"l2Book","data":["BTC",5,[]]})",
      message(R"([[["1","2",3]]])"),
      message("[[],[],[]]"),
      message("[" + lvl + "]"),
      R"({"channel":"allMids","data":{"mids":{}}})",
      R"({"channel":"subscriptionResponse","data":{}})",
      R"({"channel":"L2Book","data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Bookx","data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":null})",
      "[]",
      "{}",
      "not json",
      "",
      // escapes, control and non-ASCII bytes in strings, even where they spell the plain text
      message("[]", R"("B\u0054C")"),
      message("[]", R"("B\"C")"),
      message("[[" + level(R"("1\u002e5")") + "]]"),
      R"({"ch\u0061nnel":"l2Book","data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2B\u006fok","data":{"coin":"B","time":5,"levels":[]}})",
      message("[]", "\"\xe2\x82\xac\""),
      message("[]", "\"\xff\""),
      message("[]", "\"B\tC\""),
      message("[]", "\"B\x7f\""),
      // white space anywhere
      " " + message("[]"),
      message("[]") + "\n",
      R"({"channel": "l2Book","data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Book", "data":{"coin":"B","time":5,"levels":[]}})",
      message("[[" + lvl + ", " + lvl + "]]"),
      message(R"([[{"px":"1","sz":"1","n":1 }]])"),
      message("[ ]"),
      // integers in other forms
      message("[]", R"("B")", "05"),
      message("[]", R"("B")", "-0"),
      message("[]", R"("B")", "-1"),
      message("[]", R"("B")", "1.0"),
      message("[]", R"("B")", "5e2"),
      message("[]", R"("B")", "+5"),
      message("[]", R"("B")", R"("5")"),
      message("[]", R"("B")", "18446744073709551616"),
      message("[]", R"("B")", "99999999999999999999999"),
      message("[[" + level(R"("1")", R"("1")", "4294967296") + "]]"),
      message("[[" + level(R"("1")", R"("1")", "00") + "]]"),
      message("[[" + level(R"("1")", R"("1")", "1.5") + "]]"),
      message("[[" + level(R"("1")", R"("1")", "null") + "]]"),
      message("[[" + level("1") + "]]"),
      message("[[" + level("null") + "]]"),
      // text after the message
      message("[]") + " x",
      message("[]") + "}",
      message("[]") + message("[]"),
      message("[]") + std::string(1, '\0'),
      // repeated members
      R"({"channel":"l2Book","channel":"l2Book","data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","time":5,"levels":[]},"data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","coin":"C","time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","time":5,"time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","time":5,"levels":[],"levels":[]}})",
      message(R"([[{"px":"1","px":"1","sz":"1","n":1}]])"),
      message(R"([[{"px":"1","sz":"1","sz":"1","n":1}]])"),
      message(R"([[{"px":"1","sz":"1","n":1,"n":1}]])"),
      // missing members
      R"({"channel":"l2Book"})",
      R"({"data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","time":5}})",
      R"({"channel":"l2Book","data":{}})",
      message(R"([[{"sz":"1","n":1}]])"),
      message(R"([[{"px":"1","n":1}]])"),
      message(R"([[{"px":"1","sz":"1"}]])"),
      message(R"([[{}]])"),
      // further members, at every level
      R"({"channel":"l2Book","x":[1],"data":{"coin":"B","time":5,"levels":[]}})",
      R"({"channel":"l2Book","data":{"coin":"B","time":5,"levels":[],"z":{}}})",
      message(R"([[{"px":"1","sz":"1","n":1,"y":null}]])"),
      message(R"([[{"px":"1","sz":"1","n":1,"":0}]])"),
      message(R"([[{"px":"1","sz":"1","n":1,"pxx":"1"}]])"),
      // nesting where a value belongs
      message(R"([[[[[[[[[[{"px":"1","sz":"1","n":1}]]]]]]]]]])"),
      message("[]", R"({"coin":"B"})"),
      message("[]", R"(["B"])"),
      message("[[" + level(R"(["1"])") + "]]"),
      R"({"channel":"l2Book","data":{"coin":"B","time":5,"levels":[]},"x":)" + std::string(200, '[') +
          std::string(200, ']') + "}",
  };
  // Only the refusal is checked, not what the general reader makes of the text. EXPECT carries on
  // after a failure, so one run names every text that was wrongly read.
  for (const auto& text : refused) EXPECT_FALSE(read_plain_l2_book_update(text).has_value()) << text;

  // Every cut of a plain message.
  const std::string whole = message("[[" + level(R"("100.5")", R"("2")", "13") + "],[" + lvl + "]]");
  // If the whole text were refused, the refusals of its cuts would prove nothing.
  ASSERT_TRUE(read_plain_l2_book_update(whole).has_value());
  // Runs from the empty text to the one that lacks only its last brace. Cuts within a number, such
  // as 1 left of 13, still end in a valid integer, so the reader has to insist on what must follow
  // it.
  for (std::size_t size = 0; size < whole.size(); ++size)
    EXPECT_FALSE(read_plain_l2_book_update(whole.substr(0, size)).has_value()) << whole.substr(0, size);
}

// Messages made of random parts, most of them plain: a message whose parts are all plain is
// read by the short cut, any other is not, and whatever the short cut reads (the mutated
// texts included) equals the general reader's update.
TEST(L2BookReader, RandomMessagesReadAsTheGeneralReaderReadsThem) {
  // The fixed seed gives the same engine numbers on each run, so a failing round can be repeated
  // with the same standard library.
  std::mt19937_64 rng(20261216);
  // chance(3) holds for 0, 1 and 2 out of 0 to 99, about three draws in a hundred.
  const auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  const auto pick = [&](const std::vector<std::string>& options) { return options[rng() % options.size()]; };
  // Plain describes the JSON form, not the number in it: "abc" and the empty string belong here
  // because they are quoted text without escapes. The same texts also serve as coins.
  const std::vector<std::string> plain_texts = {
      R"("100.5")", R"("0")", R"("1e3")", R"("inf")", R"("nan")", R"("")",       R"("+1")",
      R"("-2.25")", R"(".5")", R"("5.")", R"("0.1")", R"("abc")", R"("1e-400")", R"("123456789012345678")"};
  // Each of these has to be refused for its form: an escape, a non-ASCII or control byte, or a
  // value without quotes.
  const std::vector<std::string> other_texts = {R"("1\u002e5")", R"("\"")", "\"\xe2\x82\xac\"", "\"\x01\"", "1.5",
                                                "null"};
  const std::vector<std::string> plain_counts = {"0", "1", "42", "4294967295"};
  const std::vector<std::string> other_counts = {"01", "-0", "1.0", "1e2", "4294967296", "-1", R"("3")", "null"};
  const std::vector<std::string> plain_times = {"0", "1700000000123", "18446744073709551615"};
  const std::vector<std::string> other_times = {"18446744073709551616", "1.5", "-1", "00", "1E3"};

  // The first two count unchanged messages by outcome, the third the mutated ones that the short
  // cut still read.
  int read = 0, refused = 0, mutated_read = 0;
  for (int round = 0; round < 4000; ++round) {
    bool plain = true;
    // Each choice stays plain most of the time; `deviate` marks the message when it does not.
    const auto deviate = [&](int percent) { return chance(percent) ? (plain = false, true) : false; };
    // Drawn once per message, so a deviation here puts a space after every colon that member
    // writes, not after a single one.
    const std::string colon = deviate(1) ? ": " : ":";
    const std::string comma = deviate(1) ? ", " : ",";
    // An object of the given members, in a random order, maybe with one missing, repeated or added.
    const auto object = [&](std::vector<std::string> members) {
      std::shuffle(members.begin(), members.end(), rng);
      // The shuffle has come first, so this drops a random member and the next line repeats a
      // random one. When both happen the number of members is right again, yet one is missing and
      // another is there twice; a reader that merely counted members would be caught.
      if (deviate(2)) members.pop_back();
      if (deviate(2)) members.push_back(members.front());
      if (deviate(2)) members.push_back("\"x\"" + colon + "1");
      std::string out = "{";
      for (std::size_t i = 0; i < members.size(); ++i) out += (i ? comma : "") + members[i];
      return out + "}";
    };
    const auto member = [&](const char* key, const std::string& value) { return std::string("\"") + key + "\"" + colon + value; };
    const auto text_of = [&] { return deviate(3) ? pick(other_texts) : pick(plain_texts); };

    std::string sides = "[";
    // None, one or two sides are plain; a third makes the message one to refuse.
    const int side_count = deviate(2) ? 3 : static_cast<int>(rng() % 3);
    for (int s = 0; s < side_count; ++s) {
      sides += s ? comma + "[" : "[";
      const int levels = static_cast<int>(rng() % 5);
      for (int l = 0; l < levels; ++l) {
        std::string one = object({member("px", text_of()), member("sz", text_of()),
                                  member("n", deviate(3) ? pick(other_counts) : pick(plain_counts))});
        // An extra array around a level, where an object belongs.
        if (deviate(1)) one = "[" + one + "]";
        sides += (l ? comma : "") + one;
      }
      sides += "]";
    }
    sides += "]";
    const std::string book = object({member("coin", text_of()),
                                     member("time", deviate(3) ? pick(other_times) : pick(plain_times)),
                                     member("levels", sides)});
    // Inner parts are built before the object around them, so a deviation can sit in a member that
    // object then drops. The plain flag is still right, because dropping a member is a deviation
    // too.
    std::string text = object({member("channel", deviate(2) ? R"("allMids")" : R"("l2Book")"), member("data", book)});

    SCOPED_TRACE(text);
    // One round in eight on average is cut or gets a random byte. The cut always removes at least
    // one byte, but the new byte can equal the old one or turn one digit into another, so plain no
    // longer foretells the outcome and only agreement is checked.
    if (rng() % 8 == 0) {
      // A random cut or byte: whatever the short cut still reads must match.
      if (chance(50)) text.resize(rng() % text.size());
      else text[rng() % text.size()] = static_cast<char>(rng() % 256);
      const bool accepted = read_plain_l2_book_update(text).has_value();
      mutated_read += accepted;
      ASSERT_TRUE(fast_path_agrees(text));
      continue;
    }
    // Works both ways: a plain message that is refused fails just as a deviating one that is read.
    // Every new kind of deviation in the generator must therefore clear plain.
    ASSERT_EQ(read_plain_l2_book_update(text).has_value(), plain);
    ASSERT_TRUE(fast_path_agrees(text));
    (plain ? read : refused) += 1;
  }
  // The mix reached both outcomes often.
  EXPECT_GT(read, 1000);
  // About 3500 of the 4000 rounds stay unmutated, so both minimums leave room. They fail if
  // changed percentages let nearly all messages fall on one side, where the checks above would
  // pass but test little.
  EXPECT_GT(refused, 1000);
  EXPECT_GT(mutated_read, 0);
}

}  // namespace
}  // namespace vaskor::hyperliquid
