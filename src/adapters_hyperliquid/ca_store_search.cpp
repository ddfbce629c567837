#include "adapters_hyperliquid/ca_store_search.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vaskor::hyperliquid {
namespace {

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A bundle file, or a directory with at least one entry (an empty certificate folder is
// what a system without its CA package may keep).
bool holds_something(const std::string& path) {
  std::error_code ec;
  if (is_file(path)) return true;
  if (!std::filesystem::is_directory(path, ec)) return false;
  return std::filesystem::directory_iterator(path, ec) != std::filesystem::directory_iterator();
}

const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

CertificateVariables certificate_variables() { return {env_value("SSL_CERT_FILE"), env_value("SSL_CERT_DIR")}; }

std::expected<std::optional<std::string>, std::string> find_ca_store(const CaStoreSearch& search) {
  for (const std::string& place : search.builtin)
    if (holds_something(place)) return std::nullopt;
  for (const std::string& bundle : search.bundles)
    if (is_file(bundle)) return bundle;
  // Each place once: a library's own bundle is often one of the common ones.
  std::vector<std::string> searched;
  for (const auto* places : {&search.builtin, &search.bundles})
    for (const std::string& place : *places)
      if (std::find(searched.begin(), searched.end(), place) == searched.end()) searched.push_back(place);
  std::string text = "no CA certificates found at ";
  for (std::size_t i = 0; i < searched.size(); ++i) text += (i ? ", " : "") + searched[i];
  return std::unexpected(text + "; set SSL_CERT_FILE or SSL_CERT_DIR");
}

}  // namespace vaskor::hyperliquid
