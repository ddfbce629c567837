/*
 * Pins how an exchange action becomes a signed request, from the text of the private key to the
 * bytes of the posted body. The key text gives a signer with an address and a domain; an action
 * and a nonce are hashed under that domain into s, and an HMAC of the hash under the key gives r.
 * Fixed texts cover the example order, while two other tests recompute s and r with OpenSSL. The
 * constants depend on one another: a new key changes the address and r, and a new nonce or order
 * JSON changes s as well as r.
 */
#include "adapters_hyperliquid/exchange/action_signer.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "adapters_hyperliquid/exchange/private_key.hpp"
#include "core_types/hex.hpp"

namespace vaskor::hyperliquid {
namespace {

// Key bytes 0x00, 0x01, ..., 0x1f.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kAddress = "0x630dcd2966c4336691125448bbb25b4ff412a49c";
constexpr std::uint64_t kNonce = 1'700'000'000'000;
// The exact bytes expected for example_order(). They matter because the hash covers this text and
// not the order's values, so 42000.0 must always come out with 5 decimals here and 0.5 with 8.
const std::string kOrderJson =
    R"({"type":"order","orders":[{"a":3,"b":true,"p":"42000.00000","s":"0.50000000","r":false,)"
    R"("t":{"limit":{"tif":"Gtc"}},"c":"0123456789abcdef"}],"grouping":"na"})";
const std::string kS = "defe29c69492050c2fdf6c7dc0a2cbdc28566481c9d03a3284d57b1ecfd9b63a";
const std::string kR = "777a06462c0c7cef2a5964b25321da92cfb9a596402df7db05bb5b89503619b4";

// Leaves reduce_only at its default, which the expected JSON shows as "r":false. The coin name
// does not reach the JSON; to_wire(3) puts the asset index there instead.
ExchangeAction example_order() {
  PlaceOrderRequest request;
  request.coin = "BTC";
  request.cloid = "0123456789abcdef";
  request.kind = OrderKind::limit(Tif::Gtc);
  request.price = 42000.0;
  request.size = 0.5;
  request.is_buy = true;
  return ExchangeAction::single_order(request.to_wire(3));
}

ActionSigner signer_for(const std::string& key, bool testnet = false) {
  auto signer = ActionSigner::from_private_key(key, testnet);
  EXPECT_TRUE(signer.has_value()) << (signer ? "" : signer.error().to_string());
  return std::move(*signer);
}

// Recomputes the action hash from its pieces with OpenSSL directly.
std::string independent_hash_hex(const std::string& action_json, std::uint64_t nonce) {
  std::string input = "Exchange1";
  // Numbers go in as 8 bytes, high byte first: 1337 is 0x539, so this appends six zero bytes, then
  // 0x05 and 0x39. The domain name "Exchange" and version "1" stand before it as bare text with no
  // separator or length.
  for (int shift = 56; shift >= 0; shift -= 8) input += static_cast<char>((1337ull >> shift) & 0xff);
  input += action_json;
  for (int shift = 56; shift >= 0; shift -= 8) input += static_cast<char>((nonce >> shift) & 0xff);
  std::uint8_t digest[32];
  unsigned int size = 0;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
  // function that returns a string.
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr), 1);
  return hex::encode(digest);
}

TEST(PrivateKey, ParsingFailuresInOrder) {
  const std::string digits64 = kKey;
  struct Case {
    std::string text;
    std::string error;
  };
  // The rows fix the order of the checks: drop one lower-case "0x", refuse an odd length, refuse
  // the first character that is not a hex digit, then require 32 bytes. Positions count from after
  // the dropped prefix, so "0x0x..." reports its second x at position 1, not 3. A line break after
  // 64 digits makes 65 characters and fails as odd, while a space and a line break make 66 and
  // fail at the space, position 64.
  const std::vector<Case> cases = {
      {"", "Private key must be 32 bytes"},
      {"0x", "Private key must be 32 bytes"},
      {digits64.substr(0, 62), "Private key must be 32 bytes"},
      {digits64 + "20", "Private key must be 32 bytes"},
      {"0", "Odd number of digits"},
      {"0x0", "Odd number of digits"},
      {digits64 + "\n", "Odd number of digits"},
      {"zz" + digits64.substr(3), "Odd number of digits"},  // length is checked first
      {"0X" + digits64, "Invalid character 'X' at position 1"},
      {digits64 + " \n", "Invalid character ' ' at position 64"},
      {"0x0x" + digits64, "Invalid character 'x' at position 1"},  // only one prefix is dropped
      {"g0", "Invalid character 'g' at position 0"},
      {"0g" + digits64.substr(0, 60), "Invalid character 'g' at position 1"},  // before the length check
      {"00\t0", "Invalid character '\\t' at position 2"},
      {std::string("0\0", 2), "Invalid character '\\0' at position 1"},
      {"0\x01", "Invalid character '\\u{1}' at position 1"},
      {"0\x80", "Invalid character '\\u{80}' at position 1"},
      {"\xc3\xa9", "Invalid character '\xc3\x83' at position 0"},  // first byte 0xC3 as U+00C3
      {"0'", "Invalid character '\\'' at position 1"},
      {"0\\", "Invalid character '\\\\' at position 1"},
      {"0\"", "Invalid character '\"' at position 1"},
  };
  for (const Case& c : cases) {
    auto signer = ActionSigner::from_private_key(c.text, false);
    ASSERT_FALSE(signer.has_value()) << c.text;
    EXPECT_EQ(signer.error().kind(), HyperliquidError::Kind::InvalidPrivateKey);
    EXPECT_EQ(signer.error().to_string(), "Invalid private key: " + c.error);
  }
}

TEST(PrivateKey, DebugCharacterForms) {
  struct Case {
    std::uint8_t byte;
    const char* text;
  };
  // A byte is shown as the code point of the same number. Control codes print as escapes, with the
  // short form for \n and \r, and so do 0xa0 and 0xad, which are hard to see as characters. The
  // other rows from 0xa1 up become two UTF-8 bytes, so 0xe9 gives c3 a9.
  const std::vector<Case> cases = {
      {'a', "'a'"},         {' ', "' '"},          {'\n', "'\\n'"},       {'\r', "'\\r'"},
      {0x1f, "'\\u{1f}'"},  {0x7f, "'\\u{7f}'"},   {0x9f, "'\\u{9f}'"},   {0xa0, "'\\u{a0}'"},
      {0xad, "'\\u{ad}'"},  {0xa1, "'\xc2\xa1'"},  {0xe9, "'\xc3\xa9'"},  {0xff, "'\xc3\xbf'"},
  };
  // int{} makes a failure print the number; a std::uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(debug_char_text(c.byte), c.text) << int{c.byte};
}

TEST(ActionSigner, AddressAndKeyForms) {
  const ActionSigner plain = signer_for(kKey);
  EXPECT_EQ(plain.address(), kAddress);
  std::string upper = kKey;
  // A plain char can be negative, and toupper is undefined for negative values other than EOF,
  // hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The prefix is added after the upper-casing because "0X" is not dropped but refused as a bad
  // character.
  for (const std::string& text : {"0x" + kKey, upper, "0x" + upper}) {
    EXPECT_EQ(signer_for(text).address(), kAddress) << text;
  }
  EXPECT_EQ(signer_for(kKey, true).address(), kAddress);
  EXPECT_EQ(plain.domain().name, "Exchange");
  EXPECT_EQ(plain.domain().version, "1");
  EXPECT_EQ(plain.domain().chain_id, 1337u);
  EXPECT_EQ(plain.domain().verifying_contract, "0x" + std::string(40, '0'));
}

TEST(ActionSigner, KnownSignatureOfTheExampleOrder) {
  const ActionSigner signer = signer_for(kKey);
  const ExchangeAction action = example_order();
  // Stops here if the JSON differs, since the hash and signature checks below would then fail
  // merely as a consequence.
  ASSERT_EQ(action.to_json_bytes(), kOrderJson);
  EXPECT_EQ(hex::encode(signer.action_hash(action, kNonce)), kS);
  const Signature signature = signer.signature_for(action, kNonce);
  // s is the action hash itself in hex, so it is compared with the same constant as action_hash().
  EXPECT_EQ(signature.s, kS);
  EXPECT_EQ(signature.r, kR);
  EXPECT_EQ(signature.v, 27);
  // The testnet flag changes nothing.
  const Signature testnet = signer_for(kKey, true).signature_for(action, kNonce);
  EXPECT_EQ(testnet.r, kR);
  EXPECT_EQ(testnet.s, kS);
}

TEST(ActionSigner, NonceAndKeyChangeTheSignature) {
  const ActionSigner signer = signer_for(kKey);
  const ExchangeAction action = example_order();
  // A nonce one higher alters the hashed bytes, so s changes, and r follows because it is computed
  // from the hash.
  const Signature next = signer.signature_for(action, kNonce + 1);
  EXPECT_NE(next.r, kR);
  EXPECT_NE(next.s, kS);
  EXPECT_EQ(signer.signature_for(action, kNonce + 1).r, next.r);  // deterministic

  const Signature other_key = signer_for(std::string(64, 'f')).signature_for(action, kNonce);
  EXPECT_EQ(other_key.s, kS);  // the hash does not involve the key
  EXPECT_NE(other_key.r, kR);
}

TEST(ActionSigner, SignedBodyByteForByte) {
  const ActionSigner signer = signer_for(kKey);
  const ExchangeRequest request = signer.sign_action(example_order(), kNonce, std::nullopt);
  // The whole body is compared, so member order and spacing count. With std::nullopt no
  // vaultAddress member is written, not even a null.
  EXPECT_EQ(request.to_json_bytes(), R"({"action":)" + kOrderJson + R"(,"nonce":1700000000000,"signature":{"r":")" +
                                         kR + R"(","s":")" + kS + R"(","v":27}})");
  EXPECT_EQ(request.nonce(), kNonce);
  EXPECT_EQ(request.signature().r, kR);

  const ExchangeRequest with_vault = signer.sign_action(example_order(), kNonce, "0xab\"c");
  const std::string body = with_vault.to_json_bytes();
  // The vault text comes after the signature and is escaped as JSON: the quote in the input gets a
  // backslash before it.
  EXPECT_TRUE(body.ends_with(R"("v":27},"vaultAddress":"0xab\"c"})")) << body;
}

TEST(ActionSigner, HashedBytesAreTheBodyBytesForEscapedTexts) {
  const ActionSigner signer = signer_for(kKey);
  const std::string coin = "a\"b\\c\x01\x1f\n\t\x7f\xc3\xa9/";
  const ExchangeAction action = ExchangeAction::single_cancel({coin, 42});
  const ExchangeRequest request = signer.sign_action(action, 7, std::nullopt);
  const std::string body = request.to_json_bytes();

  // Cut the "action" member out of the posted body.
  const std::string head = R"({"action":)";
  // The nonce member follows the action directly, so its start marks the action's end. The search
  // cannot stop inside the coin text, where a quote would be escaped.
  const std::size_t end = body.find(R"(,"nonce":7,"signature":)");
  ASSERT_EQ(body.compare(0, head.size(), head), 0);
  ASSERT_NE(end, std::string::npos);
  const std::string posted_action = body.substr(head.size(), end - head.size());

  EXPECT_EQ(posted_action,
            "{\"type\":\"cancel\",\"cancels\":[{\"coin\":\"a\\\"b\\\\c\\u0001\\u001f\\n\\t\x7f\xc3\xa9/\",\"oid\":42}]}");
  EXPECT_EQ(posted_action, request.action_json());
  EXPECT_EQ(posted_action, action.to_json_bytes());
  // s can be recomputed from the body and the domain alone.
  EXPECT_EQ(request.signature().s, independent_hash_hex(posted_action, 7));
  EXPECT_EQ(request.signature().r, signer.signature_for(action, 7).r);
}

TEST(ActionSigner, RIsTheHmacOfTheHashUnderTheKey) {
  const ActionSigner signer = signer_for(kKey);
  const ActionHash hash = signer.action_hash(example_order(), kNonce);
  const auto key = *hex::decode(kKey);
  std::uint8_t mac[32];
  std::size_t size = 0;
  // The key goes in as the decoded bytes and the message as the raw hash bytes; an HMAC over their
  // hex texts would differ. EVP_Q_mac returns null on failure, hence the ASSERT before mac is
  // read.
  ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), hash.data(), hash.size(),
                      mac, sizeof mac, &size),
            nullptr);
  EXPECT_EQ(hex::encode(mac), signer.signature_for(example_order(), kNonce).r);
}

TEST(ActionSigner, MovedSignerKeepsSigning) {
  ActionSigner first = signer_for(kKey);
  ActionSigner second = std::move(first);
  EXPECT_EQ(second.signature_for(example_order(), kNonce).r, kR);
  // Assigns over a signer that already holds a key, and the address must follow the new one.
  second = signer_for(std::string(64, 'f'));
  EXPECT_NE(second.address(), kAddress);
}

}  // namespace
}  // namespace vaskor::hyperliquid
