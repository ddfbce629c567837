#include "adapters_hyperliquid/websocket/tls_trust.hpp"

#include <openssl/ssl.h>

#include <utility>

namespace vaskor::hyperliquid {

std::expected<void, std::string> trust_for_connection(SSL* ssl, const CaStoreSearch& system) {
  auto store = shared_trust_store(system);
  if (!store) return std::unexpected(std::move(store.error()));
  // The connection holds a reference of its own: a store built anew meanwhile frees this
  // one only once the connection is gone.
  SSL_set1_verify_cert_store(ssl, store->get());
  return {};
}

}  // namespace vaskor::hyperliquid
