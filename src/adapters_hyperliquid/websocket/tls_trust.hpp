// The certificates a WebSocket connection trusts. When SSL_CERT_FILE or SSL_CERT_DIR is
// set, only the certificates of that PEM file and of the regular files in those
// colon-separated directories are trusted; otherwise the system's CA store: OpenSSL's
// default paths, or where those hold nothing, the first bundle of the common layouts
// (ca_store_search.hpp). No other certificate is ever trusted.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <expected>
#include <string>

#include "adapters_hyperliquid/ca_store_search.hpp"

namespace vaskor::hyperliquid {

// OpenSSL's default file and directory, then the common bundles.
CaStoreSearch openssl_ca_search();

// Adds the trusted certificates to `ctx`'s store. Gives the number of certificates read
// from the environment's files (0 for the system store, whose size is not counted), or
// the reason the system store could not be set up (find_ca_store's text when it was not
// found).
std::expected<std::size_t, std::string> load_websocket_trust(SSL_CTX* ctx,
                                                             const CaStoreSearch& system = openssl_ca_search());

}  // namespace vaskor::hyperliquid
