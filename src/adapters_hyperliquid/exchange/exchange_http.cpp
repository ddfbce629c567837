#include "adapters_hyperliquid/exchange/exchange_http.hpp"

#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/exchange/exchange_request.hpp"
#include "adapters_hyperliquid/http/http_client.hpp"
#include "adapters_hyperliquid/info/info_client.hpp"

namespace vaskor::hyperliquid {

std::string exchange_url(std::string_view rest_url) {
  std::string url(rest_url);
  url += "/exchange";
  return url;
}

std::string info_url(std::string_view rest_url) {
  std::string url(rest_url);
  url += "/info";
  return url;
}

ExchangeResult<std::string> post_signed(ExchangeClient& client, const ExchangeRequest& request,
                                        RateLimitReply rate_limit) {
  const std::string url = exchange_url(client.config().rest_url);
  // A signed action goes out at most once: a resend could repeat an order or cancel the
  // exchange already acted on, and its replayed nonce would be refused anyway.
  auto outcome = client.http().post_json(url, request.to_json_bytes(), Delivery::AtMostOnce);
  if (rate_limit == RateLimitReply::AsRateLimit && outcome && outcome->status == 429)
    return std::unexpected(HyperliquidError::rate_limit_exceeded());
  return reply_body(url, std::move(outcome));
}

ExchangeResult<std::string> post_query(ExchangeClient& client, std::string_view body) {
  const std::string url = info_url(client.config().rest_url);
  return reply_body(url, client.http().post_json(url, body, Delivery::RetryStaleConnection));
}

}  // namespace vaskor::hyperliquid
