// Read-only client of the exchange's information path: one POST of a JSON body to
// "{rest_url}/info" per query, the reply decoded into wire records. A client is made for
// one query (one candle fetch being one query) and owns its own HTTP client, bounded by
// the settings' HTTP time-outs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/error.hpp"
#include "adapters_hyperliquid/http/http_client.hpp"
#include "adapters_hyperliquid/info/candle_interval.hpp"
#include "adapters_hyperliquid/info/market_meta.hpp"
#include "adapters_hyperliquid/info/market_replies.hpp"
#include "adapters_hyperliquid/json/json_reader.hpp"

namespace vaskor::hyperliquid {

inline constexpr std::uint64_t kCandleWindowIntervals = 5000;
inline constexpr std::chrono::milliseconds kCandleWindowPause{100};

template <class T>
using InfoResult = std::expected<T, HyperliquidError>;

class HyperliquidInfoClient {
 public:
  explicit HyperliquidInfoClient(HyperliquidAdapterConfig config,
                                 std::chrono::milliseconds window_pause = kCandleWindowPause);

  InfoResult<wire::HyperliquidMeta> fetch_meta(const std::optional<std::string>& dex);
  InfoResult<std::optional<wire::L2BookData>> fetch_l2_book(const std::string& coin);
  InfoResult<wire::HyperliquidSpotMeta> fetch_spot_meta();
  InfoResult<wire::HyperliquidOutcomeMeta> fetch_outcome_meta();
  InfoResult<std::vector<wire::HyperliquidMeta>> fetch_all_perp_metas();
  // Windows of at most 5000 intervals, each starting one interval after the last candle
  // received, with a pause after every window that returned candles.
  InfoResult<std::vector<wire::HyperliquidCandle>> fetch_candles(const std::string& coin, CandleInterval interval,
                                                           std::uint64_t start_ms, std::uint64_t end_ms,
                                                           const std::optional<std::string>& dex);

  // The shared request path: posts `body` and decodes a 2xx reply with `decode`.
  template <class T>
  InfoResult<T> post_info(const std::string& body, Decoded<T> (*decode)(std::string_view));

 private:
  // The reply body of a 2xx status, or the error for everything else.
  InfoResult<std::string> post_raw(const std::string& body);

  HyperliquidAdapterConfig config_;
  HttpClient http_;
  std::chrono::milliseconds window_pause_;
};

template <class T>
InfoResult<T> HyperliquidInfoClient::post_info(const std::string& body, Decoded<T> (*decode)(std::string_view)) {
  auto reply = post_raw(body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto decoded = decode(*reply);
  if (!decoded) return std::unexpected(HyperliquidError::invalid_response("error decoding response body"));
  return std::move(*decoded);
}

// Turns an HTTP outcome into the body of a 2xx reply or the request / invalid-response
// error that the information and exchange paths share.
InfoResult<std::string> reply_body(const std::string& url, std::expected<HttpResponse, std::string> outcome);

}  // namespace vaskor::hyperliquid
