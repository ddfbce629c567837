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
//
// Parsing a system bundle costs tens of milliseconds and a certificate folder hundreds, so
// the process keeps one store (shared_trust_store) and builds it anew only when what it was
// built from changes: the variables, the search, or any file or folder it looked at.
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
inline constexpr std::array<std::string_view, 4> kSystemCaBundles = {
    "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch, Alpine
    "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",              // openSUSE
    "/etc/ssl/cert.pem",                   // Alpine, macOS, OpenSSL's default file elsewhere
};

// OpenSSL's hashed-directory layout ({subject hash}.{n} files), taken when no bundle exists.
inline constexpr std::string_view kSystemCaDirectory = "/etc/ssl/certs";

// Where the system store is looked for; tests point it at files of their own.
struct CaStoreSearch {
  std::vector<std::string> bundles{kSystemCaBundles.begin(), kSystemCaBundles.end()};
  std::string directory{kSystemCaDirectory};  // empty: none
  bool operator==(const CaStoreSearch&) const = default;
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

// The process's store: the one last built by the rule while its inputs are unchanged (the
// values of SSL_CERT_FILE and SSL_CERT_DIR, the search, and the device, inode, size and
// modification time of every file and folder it read or looked for), else one built now,
// which then takes its place. A failure or a store without a certificate is returned and
// never kept, so the next call looks again. Safe from any thread; a store is freed only when
// the last client or connection holding it lets go.
using SharedTrustStore = std::shared_ptr<X509_STORE>;
std::expected<SharedTrustStore, std::string> shared_trust_store(const CaStoreSearch& system = {});

// Makes `ctx` verify its peers against `store` alone. It becomes the context's verify store,
// which takes the place of the context's own store in verification: whatever a TLS library
// puts in the latter (libcurl fills it as a handshake starts, after its SSL_CTX callback)
// is never consulted.
void verify_with(SSL_CTX* ctx, X509_STORE* store);

}  // namespace vaskor::hyperliquid
