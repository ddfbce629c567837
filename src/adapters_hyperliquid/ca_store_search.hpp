// The certificates the TLS clients (HTTPS and the WebSocket stream) trust, decided in one
// place so both follow the same rule:
//  1. SSL_CERT_FILE or SSL_CERT_DIR set (non-empty): only the certificates of the PEM file
//     SSL_CERT_FILE names and of the regular files in the colon-separated directories
//     SSL_CERT_DIR lists, and no system store;
//  2. otherwise the first system bundle that exists (kSystemCaBundles), else the hashed
//     certificate directory when it holds something;
//  3. with neither, no store: "no CA certificates found at {each place searched, once};
//     set SSL_CERT_FILE or SSL_CERT_DIR".
// The TLS libraries' compiled-in default file and directory are never consulted: in a wheel
// the libraries travel with the module and those paths name no real system. Any certificate
// in the store anchors a chain, root or not, as in the stores libcurl sets up itself.
#pragma once

#include <openssl/types.h>

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vaskor::hyperliquid {

// The CA bundles of the common Linux layouts, in the order they are tried.
inline constexpr std::array<std::string_view, 3> kSystemCaBundles = {
    "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",              // openSUSE
};

// OpenSSL's hashed-directory layout ({subject hash}.{n} files), taken when no bundle exists.
inline constexpr std::string_view kSystemCaDirectory = "/etc/ssl/certs";

// Where the system store is looked for; tests point it at files of their own.
struct CaStoreSearch {
  std::vector<std::string> bundles{kSystemCaBundles.begin(), kSystemCaBundles.end()};
  std::string directory{kSystemCaDirectory};  // empty: none
};

// The system store found: a bundle file, or the hashed directory.
struct SystemCaStore {
  std::string path;
  bool is_directory = false;
  bool operator==(const SystemCaStore&) const = default;
};

// The first bundle file that exists, else the directory when it has an entry (a system
// without its CA package may keep an empty one), else the not-found text of rule 3.
std::expected<SystemCaStore, std::string> find_ca_store(const CaStoreSearch& search);

struct X509StoreFree {
  void operator()(X509_STORE* store) const;
};
using TrustStore = std::unique_ptr<X509_STORE, X509StoreFree>;

// A store built by the rule, read now: the variables, then the files they name or the
// system store. Fails with find_ca_store's text, or "could not load the system's trusted
// certificates" when the bundle found holds none.
std::expected<TrustStore, std::string> load_trust_store(const CaStoreSearch& system = {});

// Makes `ctx` verify its peers against `store` alone. It becomes the context's verify store,
// which takes the place of the context's own store in verification: whatever a TLS library
// puts in the latter (libcurl fills it as a handshake starts, after its SSL_CTX callback)
// is never consulted.
void verify_with(SSL_CTX* ctx, X509_STORE* store);

}  // namespace vaskor::hyperliquid
