// The certificates a WebSocket connection trusts: the process's store (ca_store_search.hpp),
// the same as HTTPS: the certificates SSL_CERT_FILE and SSL_CERT_DIR name when either is set,
// else the first system bundle of the common layouts, else the hashed directory
// /etc/ssl/certs. OpenSSL's compiled-in file and directory are never read, and no other
// certificate is ever trusted.
#pragma once

#include <openssl/types.h>

#include <expected>
#include <string>

#include "adapters_hyperliquid/ca_store_search.hpp"

namespace vaskor::hyperliquid {

// Makes the connection `ssl` verify its peer against the process's store alone, taken now, so
// every connection attempt follows a variable or file that changed since the last one. Fails
// with shared_trust_store's text, leaving `ssl` as it was, which trusts nothing.
std::expected<void, std::string> trust_for_connection(SSL* ssl, const CaStoreSearch& system = {});

}  // namespace vaskor::hyperliquid
