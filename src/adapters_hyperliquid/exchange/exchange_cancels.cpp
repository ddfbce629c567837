/*
 * Sends one signed cancel and, once a decoded reply confirms it, drops the order from the
 * open-order tracker. Both public calls check what they need first and then share send_cancel;
 * they differ in the key they cancel and untrack by, the exchange's order id or the client order
 * id. Errors from the POST or the decoding go back to the caller before the tracker is touched.
 */
#include "adapters_hyperliquid/exchange/exchange_cancels.hpp"

#include <string>
#include <utility>

#include "adapters_hyperliquid/exchange/exchange_action.hpp"
#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/log_targets.hpp"
#include "core_types/log.hpp"
#include "core_types/number_text.hpp"

namespace vaskor::hyperliquid {
namespace {

constexpr const char* kLogTarget = log_targets::kExecution;

// Nonce, signature, POST and decoding, shared by both cancels.
ExchangeResult<CancelOrderResponse> send_cancel(ExchangeClient& client, const ActionSigner& signer,
                                                ExchangeAction action) {
  // The nonce is drawn only here, after the callers' checks, so a call refused for a missing
  // signer or an unknown coin uses none up.
  const std::uint64_t nonce = client.nonces().next_nonce();
  const ExchangeRequest request = signer.sign_action(std::move(action), nonce, std::nullopt);
  return decode_body(post_signed(client, request, RateLimitReply::AsHttpError), &decode_cancel_order_response);
}

// The same verdict the caller is shown as success. A cancel the exchange refuses for its
// one order (filled, already cancelled, never placed) comes back as an {"error": ...}
// status, which does not decode, so a decoded "ok" confirms it.
bool confirms_cancel(const CancelOrderResponse& reply) { return reply.status == "ok"; }

}  // namespace

ExchangeResult<CancelOrderResponse> cancel_order(ExchangeClient& client, std::string_view coin, std::uint64_t oid) {
  const ActionSigner* signer = client.signer();
  if (!signer) return std::unexpected(HyperliquidError::missing_credentials());
  auto reply = send_cancel(client, *signer, ExchangeAction::single_cancel(CancelWire{std::string(coin), oid}));
  if (!reply) return reply;
  if (confirms_cancel(*reply)) client.order_tracker().remove_open_order_by_id(oid);
  // The level is tested first so that the text is not built when Info is off.
  if (log::enabled(log::Level::Info)) {
    std::string message = "Order canceled: ";
    message += coin;
    message += " oid=";
    text::append_uint(message, oid);
    log::emit(kLogTarget, log::Level::Info, std::move(message));
  }
  return reply;
}

ExchangeResult<CancelOrderResponse> cancel_order_by_cloid(ExchangeClient& client, std::string_view coin,
                                                          std::string_view cloid) {
  const ActionSigner* signer = client.signer();
  if (!signer) return std::unexpected(HyperliquidError::missing_credentials());
  // This form names the asset by index, so the coin must already be in the client's map; with an
  // unloaded map the call fails here before anything is sent.
  const auto asset = client.asset_index(coin);
  if (!asset) return std::unexpected(HyperliquidError::invalid_response("Unknown asset: " + std::string(coin)));
  auto reply = send_cancel(client, *signer,
                           ExchangeAction::single_cancel_by_cloid(CancelByCloidWire{*asset, std::string(cloid)}));
  if (!reply) return reply;
  if (confirms_cancel(*reply)) client.order_tracker().remove_open_order(std::string(cloid));
  VASKOR_LOG(log::Level::Info, kLogTarget,
             "Order canceled by cloid: " + std::string(coin) + " cloid=" + std::string(cloid));
  return reply;
}

}  // namespace vaskor::hyperliquid
