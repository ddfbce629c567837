// The signed body posted to the exchange path:
// {"action":...,"nonce":...,"signature":{"r":...,"s":...,"v":27}[,"vaultAddress":...]}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters_hyperliquid/exchange/exchange_action.hpp"

namespace vaskor::hyperliquid {

struct Signature {
  std::string r;  // 64 lowercase hex digits of the HMAC, no "0x"
  std::string s;  // 64 lowercase hex digits of the action hash, no "0x"
  std::uint8_t v = 27;
};

// Made only by ActionSigner::sign_action. It keeps the action's JSON exactly as it was
// hashed and splices those bytes into the body, so the two can never differ.
class ExchangeRequest {
 public:
  const ExchangeAction& action() const { return action_; }
  // The bytes that were hashed; also the body's "action" member.
  std::string_view action_json() const { return action_json_; }
  std::uint64_t nonce() const { return nonce_; }
  const Signature& signature() const { return signature_; }
  const std::optional<std::string>& vault_address() const { return vault_address_; }

  void append_json(std::string& out) const;
  std::string to_json_bytes() const;

 private:
  friend class ActionSigner;
  ExchangeRequest(ExchangeAction action, std::string action_json, std::uint64_t nonce, Signature signature,
                  std::optional<std::string> vault_address);

  ExchangeAction action_;
  std::string action_json_;
  std::uint64_t nonce_;
  Signature signature_;
  std::optional<std::string> vault_address_;
};

}  // namespace vaskor::hyperliquid
