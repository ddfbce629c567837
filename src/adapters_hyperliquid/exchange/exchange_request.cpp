/*
 * Serializes a signed action in one forward pass of JsonWriter over a caller-owned string. The
 * constructor moves its arguments in, and the two writers read the members without changing them,
 * so serializing the same request again yields the same bytes.
 */
#include "adapters_hyperliquid/exchange/exchange_request.hpp"

#include <utility>

#include "adapters_hyperliquid/json/json_writer.hpp"

namespace vaskor::hyperliquid {

ExchangeRequest::ExchangeRequest(ExchangeAction action, std::string action_json, std::uint64_t nonce,
                                 Signature signature, std::optional<std::string> vault_address)
    : action_(std::move(action)),
      action_json_(std::move(action_json)),
      nonce_(nonce),
      signature_(std::move(signature)),
      vault_address_(std::move(vault_address)) {}

void ExchangeRequest::append_json(std::string& out) const {
  // The 200 bytes are an estimate for everything around the action; a longer body just
  // reallocates.
  out.reserve(out.size() + action_json_.size() + 200);
  JsonWriter w(out);
  w.begin_object();
  w.key("action").raw(action_json_);
  w.key("nonce").value(nonce_);
  w.key("signature").begin_object();
  w.key("r").value(signature_.r).key("s").value(signature_.s).key("v").value(std::uint64_t{signature_.v});
  w.end_object();
  // Without a vault the key is omitted, not written as null.
  if (vault_address_) w.key("vaultAddress").value(*vault_address_);
  w.end_object();
}

std::string ExchangeRequest::to_json_bytes() const {
  std::string out;
  append_json(out);
  return out;
}

}  // namespace vaskor::hyperliquid
