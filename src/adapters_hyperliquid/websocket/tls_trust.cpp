#include "adapters_hyperliquid/websocket/tls_trust.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace vaskor::hyperliquid {
namespace {

// Adds every certificate of a PEM file; files that hold none add nothing.
std::size_t add_pem_file(X509_STORE* store, const std::filesystem::path& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return 0;
  }
  std::size_t added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  // The reader ends with a "no start line" error; nothing of it may linger for the
  // TLS operations that follow on this thread.
  ERR_clear_error();
  return added;
}

}  // namespace

CaStoreSearch openssl_ca_search() {
  return CaStoreSearch{.builtin = {X509_get_default_cert_file(), X509_get_default_cert_dir()}};
}

std::expected<std::size_t, std::string> load_websocket_trust(SSL_CTX* ctx, const CaStoreSearch& system) {
  const auto [file, dirs] = certificate_variables();
  if (!file && !dirs) {
    auto found = find_ca_store(system);
    if (!found) return std::unexpected(std::move(found.error()));
    const bool loaded = *found ? SSL_CTX_load_verify_locations(ctx, (*found)->c_str(), nullptr) == 1
                               : SSL_CTX_set_default_verify_paths(ctx) == 1;
    if (!loaded) {
      ERR_clear_error();
      return std::unexpected(std::string("could not load the system's trusted certificates"));
    }
    return 0;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  std::size_t added = 0;
  if (file) added += add_pem_file(store, file);
  if (dirs) {
    std::string_view list = dirs;
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string dir(list.substr(0, colon));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
      if (dir.empty()) continue;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) added += add_pem_file(store, it->path());
      }
    }
  }
  return added;
}

}  // namespace vaskor::hyperliquid
