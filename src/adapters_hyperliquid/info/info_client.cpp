/*
 * Runs an information query in four stages: build the JSON body, post it to `/info`, judge the
 * HTTP outcome, decode the reply. The single-query fetches only choose a request and a decoder and
 * hand both to `post_info`, which goes through `post_raw` and `reply_body`; a failure comes back
 * as the error value of the result. Candle history repeats that path over consecutive time windows
 * and joins the pieces.
 */
#include "adapters_hyperliquid/info/info_client.hpp"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "adapters_hyperliquid/info/info_requests.hpp"
#include "core_types/utf8.hpp"

namespace vaskor::hyperliquid {
namespace {

// Clamps at the 64-bit maximum. A wrapped sum would put a window's end, or the next cursor, before
// its start.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

InfoResult<std::string> reply_body(const std::string& url, std::expected<HttpResponse, std::string> outcome) {
  if (!outcome) return std::unexpected(HyperliquidError::request(std::move(outcome.error())));
  HttpResponse& response = *outcome;
  if (response.status < 200 || response.status > 299) {
    // The body of a failed reply is quoted only when it arrived whole. The status is judged before
    // completeness, so a cut-off 500 reply is still reported as an HTTP error.
    const std::string text = response.body_complete ? utf8::lossy(response.body) : std::string();
    return std::unexpected(HyperliquidError::request("HTTP " + status_text(response.status) + ": " + text));
  }
  if (!response.body_complete) return std::unexpected(HyperliquidError::invalid_response(body_error_text(url)));
  return std::move(response.body);
}

// `config_` is declared before `http_`, so it is already filled when the time-outs are read from
// it; the parameter has been moved from by then.
HyperliquidInfoClient::HyperliquidInfoClient(HyperliquidAdapterConfig config, std::chrono::milliseconds window_pause)
    : config_(std::move(config)),
      http_(HttpTimeouts{config_.http_connect_timeout, config_.http_request_timeout}, config_.http_max_reply_bytes),
      window_pause_(window_pause) {}

InfoResult<std::string> HyperliquidInfoClient::post_raw(const std::string& body) {
  const std::string url = config_.rest_url + "/info";
  return reply_body(url, http_.post_json(url, body, Delivery::RetryStaleConnection));
}

InfoResult<wire::HyperliquidMeta> HyperliquidInfoClient::fetch_meta(const std::optional<std::string>& dex) {
  return post_info(DexInfoRequest{"meta", dex}.to_json_bytes(), &wire::decode_meta);
}

InfoResult<std::optional<wire::L2BookData>> HyperliquidInfoClient::fetch_l2_book(const std::string& coin) {
  return post_info(CoinInfoRequest{"l2Book", coin}.to_json_bytes(), &wire::decode_optional_l2_book);
}

InfoResult<wire::HyperliquidSpotMeta> HyperliquidInfoClient::fetch_spot_meta() {
  return post_info(InfoRequest{"spotMeta"}.to_json_bytes(), &wire::decode_spot_meta);
}

InfoResult<wire::HyperliquidOutcomeMeta> HyperliquidInfoClient::fetch_outcome_meta() {
  return post_info(InfoRequest{"outcomeMeta"}.to_json_bytes(), &wire::decode_outcome_meta);
}

InfoResult<std::vector<wire::HyperliquidMeta>> HyperliquidInfoClient::fetch_all_perp_metas() {
  return post_info(InfoRequest{"allPerpMetas"}.to_json_bytes(), &wire::decode_all_perp_metas);
}

InfoResult<std::vector<wire::HyperliquidCandle>> HyperliquidInfoClient::fetch_candles(
    const std::string& coin, CandleInterval interval, std::uint64_t start_ms, std::uint64_t end_ms,
    const std::optional<std::string>& dex) {
  const std::uint64_t step = length_ms(interval);
  // For `M1` this is 60000 * 5000 = 300000000 ms, about three and a half days.
  const std::uint64_t window = step * kCandleWindowIntervals;
  std::vector<wire::HyperliquidCandle> gathered;
  std::uint64_t cursor = start_ms;
  // A start at or past the end sends no request and gives an empty list.
  while (cursor < end_ms) {
    CandleSnapshotRequest request;
    request.req = CandleRequest{coin, std::string(wire_text(interval)), cursor,
                                std::min(saturating_add(cursor, window), end_ms), dex};
    auto candles = post_info(request.to_json_bytes(), &wire::decode_candles);
    // One failed window fails the whole fetch; candles gathered earlier are dropped.
    if (!candles) return std::unexpected(std::move(candles.error()));
    if (candles->empty()) break;
    // Read before the candles are moved out below. The last candle is taken as the newest, so this
    // relies on replies in ascending time order.
    const std::uint64_t next = saturating_add(candles->back().t, step);
    if (gathered.empty()) {
      gathered = std::move(*candles);
    } else {
      gathered.insert(gathered.end(), std::make_move_iterator(candles->begin()),
                      std::make_move_iterator(candles->end()));
    }
    std::this_thread::sleep_for(window_pause_);
    // A reply that does not move the cursor forward would ask for the same window again
    // without end; the history is complete as far as the venue reports it.
    if (next <= cursor) break;
    cursor = next;
  }
  return gathered;
}

}  // namespace vaskor::hyperliquid
