// Signs exchange actions with the account's private key: SHA-256 over the signing domain,
// the action's compact JSON and the nonce, then HMAC-SHA256 of that hash under the key.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "adapters_hyperliquid/error.hpp"
#include "adapters_hyperliquid/exchange/exchange_action.hpp"
#include "adapters_hyperliquid/exchange/exchange_request.hpp"

namespace vaskor::hyperliquid {

// The exchange's signing domain; the same on mainnet and testnet.
struct SigningDomain {
  std::string name = "Exchange";
  std::string version = "1";
  std::string verifying_contract = "0x0000000000000000000000000000000000000000";  // not hashed
  std::uint64_t chain_id = 1337;
};

using ActionHash = std::array<std::uint8_t, 32>;

// Immutable once built. The key bytes are never shown and are wiped when the signer is
// released; the signer can be moved but not copied.
class ActionSigner {
 public:
  // The testnet flag is accepted and changes nothing. Failures are InvalidPrivateKey
  // with the key parser's text.
  static std::expected<ActionSigner, HyperliquidError> from_private_key(std::string_view key_text,
                                                                         bool testnet);

  ActionSigner(ActionSigner&&) noexcept;
  ActionSigner& operator=(ActionSigner&&) noexcept;
  ~ActionSigner();

  // "0x" and 40 lowercase hex digits: the first 20 bytes of SHA-256 of the key bytes.
  const std::string& address() const { return address_; }
  const SigningDomain& domain() const { return domain_; }

  ActionHash action_hash(const ExchangeAction& action, std::uint64_t nonce) const;
  Signature signature_for(const ExchangeAction& action, std::uint64_t nonce) const;
  // Writes the action's JSON once; those bytes are hashed and later spliced into the body.
  ExchangeRequest sign_action(ExchangeAction action, std::uint64_t nonce,
                              std::optional<std::string> vault_address) const;

 private:
  struct Keyed;
  struct KeyedDeleter {
    void operator()(Keyed* keyed) const noexcept;
  };
  explicit ActionSigner(std::unique_ptr<Keyed, KeyedDeleter> keyed, std::string address);

  ActionHash hash_action_json(std::string_view action_json, std::uint64_t nonce) const;
  Signature sign_hash(const ActionHash& hash) const;

  std::unique_ptr<Keyed, KeyedDeleter> keyed_;
  std::string address_;
  SigningDomain domain_;
};

}  // namespace vaskor::hyperliquid
