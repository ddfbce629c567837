#include "adapters_hyperliquid/websocket/tls_trust.hpp"

#include <utility>

namespace vaskor::hyperliquid {

std::expected<void, std::string> load_websocket_trust(SSL_CTX* ctx, const CaStoreSearch& system) {
  auto store = load_trust_store(system);
  if (!store) return std::unexpected(std::move(store.error()));
  verify_with(ctx, store->get());
  return {};
}

}  // namespace vaskor::hyperliquid
