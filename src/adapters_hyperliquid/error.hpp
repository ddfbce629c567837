// The adapter's one error type. Every adapter operation gives its value or one of these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vaskor::hyperliquid {

// Pairs a kind with the data that kind needs. The constructor is private, so a new error comes
// from one of the named factories, which keep the kind and its fields in step.
class HyperliquidError {
 public:
  // A kind added here also needs a case in to_string(), or its message is only the bare detail
  // text.
  enum class Kind : std::uint8_t {
    MissingCredentials,
    InvalidPrivateKey,
    Signing,
    Request,
    RateLimitExceeded,
    OrderLimitExceeded,
    InvalidResponse,
    Websocket,
  };

  static HyperliquidError missing_credentials() { return HyperliquidError(Kind::MissingCredentials); }
  static HyperliquidError invalid_private_key(std::string detail) {
    return HyperliquidError(Kind::InvalidPrivateKey, std::move(detail));
  }
  static HyperliquidError signing(std::string detail) { return HyperliquidError(Kind::Signing, std::move(detail)); }
  static HyperliquidError request(std::string detail) { return HyperliquidError(Kind::Request, std::move(detail)); }
  static HyperliquidError rate_limit_exceeded() { return HyperliquidError(Kind::RateLimitExceeded); }
  // Takes numbers instead of a detail text, so detail() stays empty; current 12 and max 10 read
  // "Order limit exceeded: 12/10".
  static HyperliquidError order_limit_exceeded(std::uint32_t current, std::uint32_t max) {
    HyperliquidError error(Kind::OrderLimitExceeded);
    error.current_ = current;
    error.max_ = max;
    return error;
  }
  static HyperliquidError invalid_response(std::string detail) {
    return HyperliquidError(Kind::InvalidResponse, std::move(detail));
  }
  static HyperliquidError websocket(std::string detail) {
    return HyperliquidError(Kind::Websocket, std::move(detail));
  }

  Kind kind() const { return kind_; }
  // Empty for the kinds whose factories take no text, so to_string() is the one to use for a
  // message.
  const std::string& detail() const { return detail_; }
  std::uint32_t current() const { return current_; }
  std::uint32_t max() const { return max_; }

  // "Missing credentials", "Invalid private key: {}", "Order limit exceeded: {}/{}", ...
  std::string to_string() const;

 private:
  explicit HyperliquidError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  // Both counters stay 0 except in errors built by order_limit_exceeded().
  std::uint32_t current_ = 0;
  std::uint32_t max_ = 0;
};

}  // namespace vaskor::hyperliquid
