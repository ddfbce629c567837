// The request paths of the trading operations: signed actions to "{rest_url}/exchange"
// and account queries to "{rest_url}/info", both through the exchange client's own HTTP
// client, and the mapping of each reply onto a body or a HyperliquidError.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "adapters_hyperliquid/error.hpp"
#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid {

class ExchangeClient;
class ExchangeRequest;

template <class T>
using ExchangeResult = std::expected<T, HyperliquidError>;

// "{rest_url}/exchange" and "{rest_url}/info", with no check of slashes.
std::string exchange_url(std::string_view rest_url);
std::string info_url(std::string_view rest_url);

// Only the order POST gives status 429 an error of its own.
enum class RateLimitReply : bool { AsHttpError, AsRateLimit };

// Posts the signed body, never more than once. A failed send is the request error with the HTTP client's
// text; 429 is RateLimitExceeded when asked for (the body is not used); any other status
// outside 200-299 is the request error "HTTP {status} {reason}: {body}"; a 2xx body that
// could not be read whole is the invalid-response error. Otherwise the 2xx body.
ExchangeResult<std::string> post_signed(ExchangeClient& client, const ExchangeRequest& request,
                                        RateLimitReply rate_limit);

// Posts an information query body; replies are mapped as above, 429 included in the
// "HTTP {}: {}" case.
ExchangeResult<std::string> post_query(ExchangeClient& client, std::string_view body);

// Decodes a 2xx body; a body that does not decode is the invalid-response error
// "error decoding response body" (the reader's own message is not passed on).
template <class T>
ExchangeResult<T> decode_body(ExchangeResult<std::string> body, Decoded<T> (*decode)(std::string_view)) {
  if (!body) return std::unexpected(std::move(body.error()));
  auto decoded = decode(*body);
  if (!decoded) return std::unexpected(HyperliquidError::invalid_response("error decoding response body"));
  return std::move(*decoded);
}

}  // namespace vaskor::hyperliquid
