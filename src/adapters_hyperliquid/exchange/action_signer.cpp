/*
 * Builds a signer from key text, then turns an action and a nonce into a hash and a signature.
 * from_private_key does the one-time work of parsing the key, deriving the address and keying an
 * HMAC context; the const methods then only read that state and create OpenSSL contexts of their
 * own for each call. signature_for and sign_action share hash_action_json followed by sign_hash,
 * so equal JSON and nonce give equal signatures. A key that does not parse is returned as an
 * error, while a failing OpenSSL call ends the process.
 */
#include "adapters_hyperliquid/exchange/action_signer.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "adapters_hyperliquid/exchange/private_key.hpp"
#include "core_types/hex.hpp"

namespace vaskor::hyperliquid {
namespace {

// OpenSSL fails here only when memory runs out; signing has no failure value.
[[noreturn]] void crypto_fault(const char* what) {
  std::fprintf(stderr, "vaskor_core: internal fault: %s failed\n", what);
  std::abort();
}

// Fetched once and kept for the life of the process; initialization of a local static is
// thread-safe, so concurrent first calls are fine.
const EVP_MD* sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) crypto_fault("SHA-256 fetch");
  return md;
}

EVP_MAC* hmac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) crypto_fault("HMAC fetch");
  return mac;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* ctx) const noexcept { EVP_MAC_CTX_free(ctx); }
};

// Writes the most significant byte first whatever the host's byte order, so hashes agree across
// machines: 1337 (0x0539) becomes 00 00 00 00 00 00 05 39.
void put_be64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

// The key and an HMAC context already keyed with it; each signature works on a copy of
// the context, so signing only reads the signer. Freeing an OpenSSL context clears it.
struct ActionSigner::Keyed {
  PrivateKey key;
  // Owned by this struct but released by KeyedDeleter, not by a destructor, so a Keyed must not be
  // freed with a plain delete. It is null until from_private_key creates the context.
  EVP_MAC_CTX* mac = nullptr;
};

void ActionSigner::KeyedDeleter::operator()(Keyed* keyed) const noexcept {
  EVP_MAC_CTX_free(keyed->mac);
  delete keyed;
}

ActionSigner::ActionSigner(std::unique_ptr<Keyed, KeyedDeleter> keyed, std::string address)
    : keyed_(std::move(keyed)), address_(std::move(address)) {}

// A move leaves the source with a null keyed_, and sign_hash dereferences it without a check, so a
// moved-from signer must not sign.
ActionSigner::ActionSigner(ActionSigner&&) noexcept = default;
ActionSigner& ActionSigner::operator=(ActionSigner&&) noexcept = default;
ActionSigner::~ActionSigner() = default;

std::expected<ActionSigner, HyperliquidError> ActionSigner::from_private_key(std::string_view key_text,
                                                                              bool /*testnet*/) {
  auto parsed = PrivateKey::parse(key_text);
  if (!parsed) return std::unexpected(HyperliquidError::invalid_private_key(std::move(parsed.error())));

  std::unique_ptr<Keyed, KeyedDeleter> keyed(new Keyed{std::move(*parsed)});
  const auto key = keyed->key.bytes();

  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(key.data(), key.size(), digest, &digest_size, sha256(), nullptr) != 1) crypto_fault("SHA-256");
  std::string address = "0x";
  // Takes 20 of the digest's 32 bytes, which makes 40 hex digits and, with the prefix, an address
  // of 42 characters.
  hex::append(address, std::span<const std::uint8_t>(digest, 20));
  // The rest of the digest also derives from the key and is not part of the address, so the buffer
  // is wiped; unlike a plain memset, this call is not optimized away.
  OPENSSL_cleanse(digest, sizeof digest);

  keyed->mac = EVP_MAC_CTX_new(hmac());
  if (keyed->mac == nullptr) crypto_fault("HMAC context");
  // The parameter constructor wants a mutable char pointer, hence an array and not a literal; the
  // length 0 passed with it makes OpenSSL measure the string itself.
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_MAC_init(keyed->mac, key.data(), key.size(), params) != 1) crypto_fault("HMAC key set-up");

  return ActionSigner(std::move(keyed), std::move(address));
}

// The order of the updates defines the hash: domain name, version, chain id, JSON, nonce. With the
// default domain that is 8 + 1 + 8 bytes, the JSON, then 8 more, so a JSON of 100 bytes hashes 125
// in total. Changing the order or a width changes every signature.
ActionHash ActionSigner::hash_action_json(std::string_view action_json, std::uint64_t nonce) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1) crypto_fault("SHA-256");
  std::uint8_t number[8];
  put_be64(number, domain_.chain_id);
  bool ok = EVP_DigestUpdate(ctx.get(), domain_.name.data(), domain_.name.size()) == 1 &&
            EVP_DigestUpdate(ctx.get(), domain_.version.data(), domain_.version.size()) == 1 &&
            EVP_DigestUpdate(ctx.get(), number, sizeof number) == 1 &&
            EVP_DigestUpdate(ctx.get(), action_json.data(), action_json.size()) == 1;
  // The buffer can be reused because the digest has already consumed the chain id.
  put_be64(number, nonce);
  ok = ok && EVP_DigestUpdate(ctx.get(), number, sizeof number) == 1;
  ActionHash hash{};
  unsigned int size = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), hash.data(), &size) != 1 || size != hash.size()) crypto_fault("SHA-256");
  return hash;
}

Signature ActionSigner::sign_hash(const ActionHash& hash) const {
  // Finalizing uses up a context, so the work is done on a duplicate and the keyed original stays
  // ready for the next signature.
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_dup(keyed_->mac));
  std::uint8_t mac[32];
  std::size_t size = 0;
  if (!ctx || EVP_MAC_update(ctx.get(), hash.data(), hash.size()) != 1 ||
      EVP_MAC_final(ctx.get(), mac, &size, sizeof mac) != 1 || size != sizeof mac) {
    crypto_fault("HMAC-SHA256");
  }
  Signature signature;
  signature.r = hex::encode(mac);
  signature.s = hex::encode(hash);
  signature.v = 27;
  return signature;
}

ActionHash ActionSigner::action_hash(const ExchangeAction& action, std::uint64_t nonce) const {
  return hash_action_json(action.to_json_bytes(), nonce);
}

Signature ActionSigner::signature_for(const ExchangeAction& action, std::uint64_t nonce) const {
  return sign_hash(action_hash(action, nonce));
}

ExchangeRequest ActionSigner::sign_action(ExchangeAction action, std::uint64_t nonce,
                                          std::optional<std::string> vault_address) const {
  // Serialized before the action is moved into the request, and the same string is both hashed and
  // handed over, so the signed bytes cannot differ from those the request carries.
  std::string action_json = action.to_json_bytes();
  Signature signature = sign_hash(hash_action_json(action_json, nonce));
  return ExchangeRequest(std::move(action), std::move(action_json), nonce, std::move(signature),
                         std::move(vault_address));
}

}  // namespace vaskor::hyperliquid
