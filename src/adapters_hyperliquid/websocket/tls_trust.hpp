// The certificates a WebSocket connection trusts. When SSL_CERT_FILE or SSL_CERT_DIR is
// set, only the certificates of that PEM file and of the regular files in those
// colon-separated directories are trusted; otherwise the system's CA store (OpenSSL's
// default paths). No other certificate is ever trusted.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <expected>
#include <string>

namespace vaskor::hyperliquid {

// Adds the trusted certificates to `ctx`'s store. Gives the number of certificates read
// from the environment's files (0 for the system store, whose size is not counted), or
// the reason the system store could not be set up.
std::expected<std::size_t, std::string> load_websocket_trust(SSL_CTX* ctx);

}  // namespace vaskor::hyperliquid
