/*
 * Turns an error into its message, where the kind decides whether the stored detail, the two
 * counters or neither takes part.
 */
#include "adapters_hyperliquid/error.hpp"

namespace vaskor::hyperliquid {

std::string HyperliquidError::to_string() const {
  switch (kind_) {
    case Kind::MissingCredentials: return "Missing credentials";
    case Kind::InvalidPrivateKey: return "Invalid private key: " + detail_;
    case Kind::Signing: return "Signing error: " + detail_;
    case Kind::Request: return "Request error: " + detail_;
    case Kind::RateLimitExceeded: return "Rate limit exceeded";
    case Kind::OrderLimitExceeded:
      return "Order limit exceeded: " + std::to_string(current_) + "/" + std::to_string(max_);
    case Kind::InvalidResponse: return "Invalid response: " + detail_;
    case Kind::Websocket: return "Websocket error: " + detail_;
  }
  // Each enumerator returns above, so this is reached only when kind_ holds a value outside the
  // enum.
  return detail_;
}

}  // namespace vaskor::hyperliquid
