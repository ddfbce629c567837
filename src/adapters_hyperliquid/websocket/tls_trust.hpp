// The certificates a WebSocket connection trusts: the store ca_store_search.hpp builds by its
// rule, the same as HTTPS: the certificates SSL_CERT_FILE and SSL_CERT_DIR name when either is
// set, else the first system bundle of the common layouts, else the hashed directory
// /etc/ssl/certs. OpenSSL's compiled-in file and directory are never read, and no other
// certificate is ever trusted.
#pragma once

#include <openssl/types.h>

#include <expected>
#include <string>

#include "adapters_hyperliquid/ca_store_search.hpp"

namespace vaskor::hyperliquid {

// Builds the store now and makes `ctx` verify against it alone (verify_with). Fails with
// load_trust_store's text, leaving `ctx` as it was, which trusts nothing.
std::expected<void, std::string> load_websocket_trust(SSL_CTX* ctx, const CaStoreSearch& system = {});

}  // namespace vaskor::hyperliquid
