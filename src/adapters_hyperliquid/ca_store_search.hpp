// Where a TLS client finds the system's trusted certificates. OpenSSL and libcurl look in
// the places compiled into them; in a wheel those are Debian's, since the libraries travel
// with the module, and other systems keep their bundle elsewhere. So the library's own
// places come first, and where they hold nothing, the bundles of the common layouts.
#pragma once

#include <array>
#include <expected>
#include <optional>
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

struct CaStoreSearch {
  // The TLS library's compiled-in places (bundle files or certificate directories). When
  // one holds something (a file, or a directory with an entry), the library's own
  // defaults serve as they are.
  std::vector<std::string> builtin;
  // Otherwise the first of these files that exists.
  std::vector<std::string> bundles{kSystemCaBundles.begin(), kSystemCaBundles.end()};
};

// SSL_CERT_FILE and SSL_CERT_DIR, each null when unset or empty.
struct CertificateVariables {
  const char* file;
  const char* dirs;
};
CertificateVariables certificate_variables();

// Where the system's store is: nullopt for the library's own defaults, else the bundle
// file to load. When nothing is found: "no CA certificates found at {every place
// searched, each once}; set SSL_CERT_FILE or SSL_CERT_DIR".
std::expected<std::optional<std::string>, std::string> find_ca_store(const CaStoreSearch& search);

}  // namespace vaskor::hyperliquid
