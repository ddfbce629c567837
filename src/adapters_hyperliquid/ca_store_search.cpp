#include "adapters_hyperliquid/ca_store_search.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vaskor::hyperliquid {
namespace {

#ifdef VASKOR_PRIVATE_OPENSSL
// An OpenSSL linked into the module (the wheels) serves the module alone: it reads no
// openssl.cnf, as its defaults are the module's own. A host's file must neither change it (a
// provider section that leaves out the default provider) nor stop it (a crypto policy that
// includes a missing file). OpenSSL reads the file on first use even when built not to load
// it by itself, so this marks it read before anything of the module uses OpenSSL. A shared
// system OpenSSL keeps its settings, since the process's other users share them.
[[maybe_unused]] const bool kOpenSslWithoutConfig = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
#endif

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool has_entries(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return false;
  return std::filesystem::directory_iterator(path, ec) != std::filesystem::directory_iterator();
}

const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Adds every certificate of a PEM file; a file that cannot be read or holds none adds nothing.
void add_pem_file(X509_STORE* store, const std::filesystem::path& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) return;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  BIO_free(bio);
}

void add_pem_dirs(X509_STORE* store, std::string_view list) {
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string dir(list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    if (dir.empty()) continue;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec)) add_pem_file(store, it->path());
    }
  }
}

}  // namespace

void X509StoreFree::operator()(X509_STORE* store) const { X509_STORE_free(store); }

std::expected<SystemCaStore, std::string> find_ca_store(const CaStoreSearch& search) {
  for (const std::string& bundle : search.bundles)
    if (is_file(bundle)) return SystemCaStore{bundle};
  if (!search.directory.empty() && has_entries(search.directory)) return SystemCaStore{search.directory, true};
  std::vector<std::string> searched = search.bundles;
  if (!search.directory.empty()) searched.push_back(search.directory);
  std::string text = "no CA certificates found at ";
  for (std::size_t i = 0; i < searched.size(); ++i) text += (i ? ", " : "") + searched[i];
  return std::unexpected(text + "; set SSL_CERT_FILE or SSL_CERT_DIR");
}

std::expected<TrustStore, std::string> load_trust_store(const CaStoreSearch& system) {
  const char* file = env_value("SSL_CERT_FILE");
  const char* dirs = env_value("SSL_CERT_DIR");
  std::expected<SystemCaStore, std::string> found;
  if (!file && !dirs) {
    found = find_ca_store(system);
    if (!found) return std::unexpected(std::move(found.error()));
  }
  TrustStore store(X509_STORE_new());
  if (!store) return std::unexpected(std::string("could not load the system's trusted certificates"));
  // An intermediate or a server's own certificate given as trusted is trusted as it is,
  // without a root above it.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  bool loaded = true;
  if (file || dirs) {
    if (file) add_pem_file(store.get(), file);
    if (dirs) add_pem_dirs(store.get(), dirs);
  } else if (found->is_directory) {
    // Looked up by subject hash as a chain is built, so nothing is read now.
    loaded = X509_STORE_load_path(store.get(), found->path.c_str()) == 1;
  } else {
    loaded = X509_STORE_load_file(store.get(), found->path.c_str()) == 1;
  }
  // Readers leave errors behind ("no start line" at a file's end, say); none may linger
  // for the TLS operations that follow on this thread.
  ERR_clear_error();
  if (!loaded) return std::unexpected(std::string("could not load the system's trusted certificates"));
  return store;
}

void verify_with(SSL_CTX* ctx, X509_STORE* store) { SSL_CTX_set1_verify_cert_store(ctx, store); }

}  // namespace vaskor::hyperliquid
