// Where the HTTP and WebSocket clients find the system's certificates when SSL_CERT_FILE
// and SSL_CERT_DIR are unset: the TLS library's own places, else the common bundles. The
// test CA stands for a system bundle by being put in the search list; the machine's own
// store never knows it.
#include "adapters_hyperliquid/ca_store_search.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "adapters_hyperliquid/http/http_client.hpp"
#include "adapters_hyperliquid/websocket/tls_trust.hpp"
#include "support/mock_ws_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_certificates.hpp"

namespace vaskor::hyperliquid {
namespace {

using namespace std::chrono_literals;
using testing::MockWsServer;
using testing::ScopedEnv;
using testing::TestCertificates;
using testing::WsScript;
using testing::WsTlsFiles;

// Places that hold nothing, and a folder with an entry (the test's own certificates).
struct Places {
  Places() { std::filesystem::create_directory(empty_dir); }
  TestCertificates certs{"DNS:localhost"};
  std::string missing_file = certs.trusted_dir() + "/missing.pem";
  std::string missing_dir = certs.trusted_dir() + "/missing";
  std::string empty_dir = certs.trusted_dir() + "/empty";
  std::string ca_file = certs.ca_file();
  std::string full_dir = certs.other_dir();
};

std::string not_found(const std::vector<std::string>& places) {
  std::string text = "no CA certificates found at ";
  for (std::size_t i = 0; i < places.size(); ++i) text += (i ? ", " : "") + places[i];
  return text + "; set SSL_CERT_FILE or SSL_CERT_DIR";
}

TEST(CaStoreSearch, TheLibrarysOwnPlacesFirstThenTheFirstBundleThatExists) {
  Places p;
  const struct {
    CaStoreSearch search;
    std::expected<std::optional<std::string>, std::string> found;
  } cases[] = {
      {{{p.missing_file, p.full_dir}, {p.ca_file}}, std::nullopt},
      {{{p.ca_file}, {}}, std::nullopt},
      {{{p.missing_file, p.empty_dir}, {p.missing_file, p.ca_file, p.certs.other_ca_file()}}, p.ca_file},
      // A folder is no bundle.
      {{{}, {p.full_dir, p.ca_file}}, p.ca_file},
      {{{p.missing_file, p.missing_dir, p.empty_dir}, {p.full_dir, p.missing_file}},
       std::unexpected(not_found({p.missing_file, p.missing_dir, p.empty_dir, p.full_dir}))},
  };
  for (const auto& c : cases) EXPECT_EQ(find_ca_store(c.search), c.found);
}

TEST(CaStoreSearch, TheDefaultsAreTheLibrariesPlacesThenTheCommonLayouts) {
  const std::vector<std::string> common = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                           "/etc/ssl/ca-bundle.pem"};
  const CaStoreSearch openssl = openssl_ca_search();
  EXPECT_EQ(openssl.builtin, (std::vector<std::string>{X509_get_default_cert_file(), X509_get_default_cert_dir()}));
  EXPECT_EQ(openssl.bundles, common);
  const CaStoreSearch libcurl = libcurl_ca_search();
  EXPECT_EQ(libcurl.builtin.size(), 1u);
  EXPECT_EQ(libcurl.bundles, common);
}

// An https request to a TLS server on 127.0.0.1 reached as "localhost", which answers
// any request with 404 once the TLS handshake is through.
struct HttpsCase {
  const char* name;
  const char* cert_file;  // SSL_CERT_FILE, or unset
  std::vector<std::string> builtin;
  std::vector<std::string> bundles;
  bool tls;
  const char* outcome;  // "404", "refused" (the TLS handshake), or "not found"
};

TEST(HttpsTrust, ABundleFoundOnlyAtACommonPathIsTrusted) {
  Places p;
  const HttpsCase cases[] = {
      {"a common bundle", nullptr, {p.missing_file}, {p.missing_file, p.ca_file}, true, "404"},
      {"libcurl's own bundle first", nullptr, {p.certs.other_ca_file()}, {p.ca_file}, true, "refused"},
      {"the certificate variables where libcurl's is missing", p.ca_file.c_str(), {p.missing_file}, {}, true, "404"},
      {"nothing found", nullptr, {p.missing_file}, {p.missing_dir}, true, "not found"},
      {"nothing found, plain http", nullptr, {p.missing_file}, {p.missing_dir}, false, "404"},
  };
  for (const auto& c : cases) {
    ScopedEnv file("SSL_CERT_FILE", c.cert_file);
    ScopedEnv dirs("SSL_CERT_DIR", nullptr);
    MockWsServer server(c.tls ? std::optional(WsTlsFiles{p.certs.cert_file(), p.certs.key_file()}) : std::nullopt);
    server.enqueue(WsScript{.reject = true});
    const std::string url = std::string(c.tls ? "https" : "http") + "://localhost:" + std::to_string(server.port()) + "/info";
    HttpClient client(HttpTimeouts{5s, 10s}, kDefaultMaxReplyBytes, CaStoreSearch{c.builtin, c.bundles});
    const auto reply = client.post_json(url, "", Delivery::AtMostOnce);
    const std::string outcome = c.outcome;
    if (outcome == "404") {
      ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error();
      EXPECT_EQ(reply->status, 404) << c.name;
      EXPECT_EQ(server.targets(), std::vector<std::string>{"/info"}) << c.name;
    } else if (outcome == "refused") {
      EXPECT_EQ(reply, std::unexpected("error sending request for url (" + url + ")")) << c.name;
      EXPECT_TRUE(server.targets().empty()) << c.name;
    } else {
      EXPECT_EQ(reply, std::unexpected("error sending request for url (" + url + "): " +
                                       not_found({p.missing_file, p.missing_dir})))
          << c.name;
      EXPECT_EQ(server.connections(), 0) << c.name;
    }
  }
}

// Opens TLS to 127.0.0.1:port as "localhost" with `ctx`: "trusted", or why the server's
// certificate was refused.
std::string handshake(SSL_CTX* ctx, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set1_host(ssl, "localhost");
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  const bool connected = SSL_connect(ssl) == 1;
  std::string verdict = connected ? "trusted" : X509_verify_cert_error_string(SSL_get_verify_result(ssl));
  if (connected) SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
  return verdict;
}

TEST(WebSocketTrust, ABundleFoundOnlyAtACommonPathIsTrusted) {
  Places p;
  ScopedEnv file("SSL_CERT_FILE", nullptr);
  ScopedEnv dirs("SSL_CERT_DIR", nullptr);
  const struct {
    const char* name;
    CaStoreSearch search;
    std::string outcome;  // the handshake's, or the failure to set up the trust
  } cases[] = {
      {"a common bundle", {{p.missing_file, p.missing_dir}, {p.missing_file, p.ca_file}}, "trusted"},
      {"OpenSSL's own places first", {{p.missing_file, p.full_dir}, {p.ca_file}}, "unable to get local issuer certificate"},
      {"nothing found", {{p.missing_file, p.missing_dir}, {}}, not_found({p.missing_file, p.missing_dir})},
  };
  for (const auto& c : cases) {
    MockWsServer server(WsTlsFiles{p.certs.cert_file(), p.certs.key_file()});
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    const auto trust = load_websocket_trust(ctx, c.search);
    EXPECT_EQ(trust ? handshake(ctx, server.port()) : trust.error(), c.outcome) << c.name;
    SSL_CTX_free(ctx);
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid
