// What the HTTPS and WebSocket clients trust: the certificates SSL_CERT_FILE and
// SSL_CERT_DIR name when either is set, else the first system bundle that exists, else the
// hashed certificate directory, else nothing. Each case lays out a system store of its own in
// a temporary folder and puts it in the search list; the machine's own store never knows the
// test CA. Both clients meet the same TLS server, reached as "localhost".
#include "adapters_hyperliquid/ca_store_search.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters_hyperliquid/http/http_client.hpp"
#include "adapters_hyperliquid/websocket/tls_trust.hpp"
#include "support/mock_ws_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_certificates.hpp"

namespace vaskor::hyperliquid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MockWsServer;
using testing::ScopedEnv;
using testing::TestCertificates;
using testing::WsScript;
using testing::WsTlsFiles;

std::string not_found(const std::vector<std::string>& places) {
  std::string text = "no CA certificates found at ";
  for (std::size_t i = 0; i < places.size(); ++i) text += (i ? ", " : "") + places[i];
  return text + "; set SSL_CERT_FILE or SSL_CERT_DIR";
}

// The name OpenSSL's hashed-directory lookup looks for: "{subject hash}.0".
std::string hashed_name(const std::string& pem) {
  FILE* in = std::fopen(pem.c_str(), "r");
  X509* cert = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  return name;
}

// What a place of the system store holds.
// In a folder, the CAs are under their hashed names, and FolderWithCa holds the CA as "ca.pem".
enum class Holds { Nothing, Ca, OtherCa, NoCertificate, FolderWithCa, EmptyFolder };

// What a variable names.
enum class Names { Unset, Ca, OtherCa, ServerCert, Missing, CaDirs, OtherDir };

struct TrustCase {
  const char* name;
  std::array<Holds, 4> bundles;
  Holds directory;
  Names cert_file;
  Names cert_dir;
  const char* outcome;  // "trusted", "refused", "not found", or the failure to load
};

constexpr auto N = Holds::Nothing;
constexpr const char* kCannotLoad = "could not load the system's trusted certificates";

const TrustCase kCases[] = {
    // The variables, in place of whatever the system has.
    {"SSL_CERT_FILE", {Holds::OtherCa, N, N, N}, N, Names::Ca, Names::Unset, "trusted"},
    {"SSL_CERT_DIR, the CA's folder after a missing one", {Holds::OtherCa, N, N, N}, N, Names::Unset, Names::CaDirs,
     "trusted"},
    {"the variables replace a system store that has the CA", {Holds::Ca, N, N, N}, Holds::Ca, Names::OtherCa,
     Names::OtherDir, "refused"},
    {"SSL_CERT_FILE naming a missing file", {Holds::Ca, N, N, N}, Holds::Ca, Names::Missing, Names::Unset, "refused"},
    {"the server's own certificate is trusted as it is", {N, N, N, N}, N, Names::ServerCert, Names::Unset, "trusted"},
    // The system store: the first bundle that exists, then the hashed directory.
    {"the first bundle", {Holds::Ca, Holds::OtherCa, Holds::OtherCa, N}, Holds::OtherCa, Names::Unset, Names::Unset,
     "trusted"},
    {"the second bundle", {N, Holds::Ca, Holds::OtherCa, N}, Holds::OtherCa, Names::Unset, Names::Unset, "trusted"},
    {"the third bundle", {N, N, Holds::Ca, N}, Holds::OtherCa, Names::Unset, Names::Unset, "trusted"},
    {"the fourth bundle", {N, N, N, Holds::Ca}, Holds::OtherCa, Names::Unset, Names::Unset, "trusted"},
    {"the fourth bundle comes after the third", {N, N, Holds::OtherCa, Holds::Ca}, N, Names::Unset, Names::Unset,
     "refused"},
    {"the first bundle that exists, without the CA", {Holds::OtherCa, Holds::Ca, N, N}, Holds::Ca, Names::Unset,
     Names::Unset, "refused"},
    {"a folder is no bundle", {Holds::FolderWithCa, Holds::Ca, N, N}, N, Names::Unset, Names::Unset, "trusted"},
    {"a bundle with no certificate", {Holds::NoCertificate, Holds::Ca, N, N}, Holds::Ca, Names::Unset, Names::Unset,
     kCannotLoad},
    {"the hashed directory", {N, N, N, N}, Holds::Ca, Names::Unset, Names::Unset, "trusted"},
    {"the directory is read by subject hash only", {N, N, N, N}, Holds::FolderWithCa, Names::Unset, Names::Unset,
     "refused"},
    {"an empty directory", {N, N, N, N}, Holds::EmptyFolder, Names::Unset, Names::Unset, "not found"},
    {"nothing", {N, N, N, N}, N, Names::Unset, Names::Unset, "not found"},
};

// A case's system store, laid out in a folder of its own, and its variables set.
class Layout {
 public:
  Layout(const TestCertificates& certs, const TrustCase& c, int index)
      : certs_(certs), base_(fs::path(certs.trusted_dir()).parent_path() / ("system" + std::to_string(index))) {
    search_.bundles = {(base_ / "certs/ca-certificates.crt").string(), (base_ / "pki/ca-bundle.crt").string(),
                       (base_ / "ca-bundle.pem").string(), (base_ / "cert.pem").string()};
    search_.directory = (base_ / "hashed").string();
    for (std::size_t i = 0; i < c.bundles.size(); ++i) put(search_.bundles[i], c.bundles[i]);
    put(search_.directory, c.directory, true);
    const std::string file = named(c.cert_file), dirs = named(c.cert_dir);
    file_.emplace("SSL_CERT_FILE", file.empty() ? nullptr : file.c_str());
    dir_.emplace("SSL_CERT_DIR", dirs.empty() ? nullptr : dirs.c_str());
  }

  const CaStoreSearch& search() const { return search_; }
  std::vector<std::string> places() const {
    std::vector<std::string> all = search_.bundles;
    all.push_back(search_.directory);
    return all;
  }

 private:
  void put(const fs::path& place, Holds holds, bool hashed = false) {
    fs::create_directories(place.parent_path());
    const std::string ca = certs_.ca_file(), other = certs_.other_ca_file();
    switch (holds) {
      case Holds::Nothing: return;
      case Holds::Ca:
      case Holds::OtherCa: {
        const std::string& pem = holds == Holds::Ca ? ca : other;
        if (!hashed) return fs::copy_file(pem, place), void();
        fs::create_directory(place);
        fs::copy_file(pem, place / hashed_name(pem));
        return;
      }
      case Holds::NoCertificate: std::ofstream(place) << "not a certificate\n"; return;
      case Holds::FolderWithCa:
        fs::create_directory(place);
        fs::copy_file(ca, place / "ca.pem");
        return;
      case Holds::EmptyFolder: fs::create_directory(place); return;
    }
  }

  // Empty for Unset.
  std::string named(Names names) const {
    switch (names) {
      case Names::Unset: return "";
      case Names::Ca: return certs_.ca_file();
      case Names::OtherCa: return certs_.other_ca_file();
      case Names::ServerCert: return certs_.cert_file();
      case Names::Missing: return (base_ / "missing.pem").string();
      case Names::CaDirs: return (base_ / "missing").string() + ":" + certs_.trusted_dir();
      case Names::OtherDir: return certs_.other_dir();
    }
    return "";
  }

  const TestCertificates& certs_;
  fs::path base_;
  CaStoreSearch search_;
  std::optional<ScopedEnv> file_;
  std::optional<ScopedEnv> dir_;
};

TEST(CaStoreSearch, TheSystemPlacesAreTheCommonBundlesThenTheHashedDirectory) {
  const CaStoreSearch defaults;
  EXPECT_EQ(defaults.bundles,
            (std::vector<std::string>{"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                      "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}));
  EXPECT_EQ(defaults.directory, "/etc/ssl/certs");
}

// An https request to a TLS server that answers any request with 404 once the TLS handshake
// is through.
TEST(HttpsTrust, OneRuleForBothClients) {
  const TestCertificates certs("DNS:localhost");
  int index = 0;
  for (const TrustCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Layout layout(certs, c, index++);
    MockWsServer server(WsTlsFiles{certs.cert_file(), certs.key_file()});
    server.enqueue(WsScript{.reject = true});
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/info";
    HttpClient client(HttpTimeouts{5s, 10s}, kDefaultMaxReplyBytes, layout.search());
    const auto reply = client.post_json(url, "", Delivery::AtMostOnce);
    const std::string outcome = c.outcome;
    if (outcome == "trusted") {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(reply->status, 404);
      EXPECT_EQ(server.targets(), std::vector<std::string>{"/info"});
    } else if (outcome == "refused") {
      EXPECT_EQ(reply, std::unexpected("error sending request for url (" + url + ")"));
      EXPECT_TRUE(server.targets().empty());
    } else {
      const std::string why = outcome == "not found" ? not_found(layout.places()) : outcome;
      EXPECT_EQ(reply, std::unexpected("error sending request for url (" + url + "): " + why));
      EXPECT_EQ(server.connections(), 0);
    }
  }
}

// The store is read when the client is made; a plain http request needs none.
TEST(HttpsTrust, ReadOnceWhenTheClientIsMade) {
  const TestCertificates certs("DNS:localhost");
  const CaStoreSearch nothing{{certs.trusted_dir() + "/missing.pem"}, ""};
  const ScopedEnv unset_file("SSL_CERT_FILE", nullptr);
  const ScopedEnv unset_dirs("SSL_CERT_DIR", nullptr);
  std::optional<ScopedEnv> file(std::in_place, "SSL_CERT_FILE", certs.ca_file().c_str());
  HttpClient made_trusting(HttpTimeouts{5s, 10s}, kDefaultMaxReplyBytes, nothing);
  file.reset();
  HttpClient made_without(HttpTimeouts{5s, 10s}, kDefaultMaxReplyBytes, nothing);

  MockWsServer tls(WsTlsFiles{certs.cert_file(), certs.key_file()});
  tls.enqueue(WsScript{.reject = true});
  const std::string url = "https://localhost:" + std::to_string(tls.port()) + "/info";
  const auto trusted = made_trusting.post_json(url, "", Delivery::AtMostOnce);
  ASSERT_TRUE(trusted.has_value()) << trusted.error();
  EXPECT_EQ(trusted->status, 404);
  const auto untrusted = made_without.post_json(url, "", Delivery::AtMostOnce);
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error(), "error sending request for url (" + url + "): " + not_found({nothing.bundles[0]}));

  MockWsServer plain(std::nullopt);
  plain.enqueue(WsScript{.reject = true});
  const auto answered =
      made_without.post_json("http://localhost:" + std::to_string(plain.port()) + "/info", "", Delivery::AtMostOnce);
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ(answered->status, 404);
}

// Opens TLS to 127.0.0.1:port as "localhost", trusting what a WebSocket connection would:
// "trusted", or why there is no store or why the server's certificate was refused.
std::string handshake(std::uint16_t port, const CaStoreSearch& search = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the connection keeps it
  if (const auto trust = trust_for_connection(ssl, search); !trust) {
    SSL_free(ssl);
    ::close(fd);
    return trust.error();
  }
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

TEST(WebSocketTrust, OneRuleForBothClients) {
  const TestCertificates certs("DNS:localhost");
  int index = 0;
  for (const TrustCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Layout layout(certs, c, index++);
    const std::string outcome = c.outcome;
    const std::string expected = outcome == "refused"     ? "unable to get local issuer certificate"
                                 : outcome == "not found" ? not_found(layout.places())
                                                          : outcome;
    MockWsServer server(WsTlsFiles{certs.cert_file(), certs.key_file()});
    EXPECT_EQ(handshake(server.port(), layout.search()), expected);
  }
}

// Puts `from`'s contents at `to` the way editors and package managers do: a new file renamed
// over the old one.
void replace_file(const std::string& from, const std::string& to) {
  const std::string staged = to + ".new";
  fs::copy_file(from, staged, fs::copy_options::overwrite_existing);
  fs::rename(staged, to);
}

// The process keeps one store while nothing it was built from changes, and builds it anew
// after any change. The table runs in order against one folder; each step says whether the
// store after it is the one before it.
TEST(SharedTrustStore, KeptWhileItsInputsStayAndBuiltAnewAfterAnyChange) {
  const TestCertificates certs("DNS:localhost");
  const fs::path base = fs::path(certs.trusted_dir()).parent_path() / "kept";
  fs::create_directories(base / "folder");
  const std::string trust_file = (base / "trust.pem").string();
  const std::string folder = (base / "folder").string();
  const CaStoreSearch system{{(base / "bundle.pem").string()}, ""};
  std::optional<ScopedEnv> file_var, dir_var;
  const auto set_vars = [&](const char* file, const char* dirs) {
    file_var.reset();
    dir_var.reset();
    file_var.emplace("SSL_CERT_FILE", file);
    dir_var.emplace("SSL_CERT_DIR", dirs);
  };
  fs::copy_file(certs.ca_file(), trust_file);
  fs::copy_file(certs.ca_file(), base / "bundle.pem");

  const struct Step {
    const char* what;
    std::function<void()> change;
    std::string outcome;  // "kept", "new", "new, not kept" (an empty store), or an error
  } steps[] = {
      {"the first use builds it", [&] { set_vars(trust_file.c_str(), nullptr); }, "new"},
      {"nothing changed", [] {}, "kept"},
      {"the file replaced", [&] { replace_file(certs.other_ca_file(), trust_file); }, "new"},
      {"the file rewritten in place", [&] { std::ofstream(trust_file, std::ios::app) << "\n"; }, "new"},
      {"the file gone: empty stores are never kept", [&] { fs::remove(trust_file); }, "new, not kept"},
      {"still gone", [] {}, "new, not kept"},
      {"the file back", [&] { fs::copy_file(certs.ca_file(), trust_file); }, "new"},
      {"replaced by one with no certificate", [&] { replace_file(certs.key_file(), trust_file); }, "new, not kept"},
      {"mended", [&] { replace_file(certs.ca_file(), trust_file); }, "new"},
      {"a certificate folder as well", [&] { set_vars(trust_file.c_str(), folder.c_str()); }, "new"},
      {"a file added to the folder", [&] { fs::copy_file(certs.other_ca_file(), base / "folder/other.pem"); }, "new"},
      {"the folder unchanged", [] {}, "kept"},
      {"a file of the folder rewritten", [&] { std::ofstream(base / "folder/other.pem", std::ios::app) << "\n"; },
       "new"},
      {"no variables: the system bundle", [&] { set_vars(nullptr, nullptr); }, "new"},
      {"the bundle unchanged", [] {}, "kept"},
      {"no store at all", [&] { fs::remove(base / "bundle.pem"); }, "no CA certificates found at " +
                                                                          system.bundles[0] +
                                                                          "; set SSL_CERT_FILE or SSL_CERT_DIR"},
      {"the bundle back", [&] { fs::copy_file(certs.ca_file(), base / "bundle.pem"); }, "new"},
  };
  SharedTrustStore before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const auto store = shared_trust_store(system);
    const std::string& outcome = step.outcome;
    if (outcome == "kept" || outcome.starts_with("new")) {
      ASSERT_TRUE(store.has_value()) << store.error();
      EXPECT_EQ(store->get() == before.get(), outcome == "kept");
      if (outcome == "new, not kept") EXPECT_NE(shared_trust_store(system)->get(), store->get());
      before = *store;
    } else {
      EXPECT_EQ(store, std::unexpected(outcome));
      before.reset();
    }
  }
}

// A folder of many certificates is read once, not at each use.
TEST(SharedTrustStore, AFolderOfTenThousandFilesIsReadOnce) {
  const TestCertificates certs("DNS:localhost");
  const fs::path folder = fs::path(certs.trusted_dir()).parent_path() / "many";
  fs::create_directory(folder);
  for (int i = 0; i < 10'000; ++i) fs::copy_file(certs.ca_file(), folder / ("ca-" + std::to_string(i) + ".pem"));
  const ScopedEnv file("SSL_CERT_FILE", nullptr);
  const ScopedEnv dirs("SSL_CERT_DIR", folder.c_str());
  const auto first = shared_trust_store();
  ASSERT_TRUE(first.has_value()) << first.error();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shared_trust_store()->get(), first->get());
}

// Twenty threads make HTTPS clients and open TLS connections while the trust file is
// replaced again and again: each connection meets the store of the moment (trusted or
// refused), none a freed one (this test is run under AddressSanitizer too).
TEST(SharedTrustStore, ConnectionsWhileTheStoreIsBuiltAnew) {
  const TestCertificates certs("DNS:localhost");
  const std::string trust_file = (fs::path(certs.trusted_dir()).parent_path() / "trust.pem").string();
  fs::copy_file(certs.ca_file(), trust_file);
  const ScopedEnv file("SSL_CERT_FILE", trust_file.c_str());
  const ScopedEnv dirs("SSL_CERT_DIR", nullptr);
  constexpr int kThreads = 20, kRounds = 10;
  MockWsServer https(WsTlsFiles{certs.cert_file(), certs.key_file()});
  for (int i = 0; i < kThreads * kRounds / 2; ++i) https.enqueue(WsScript{.reject = true});
  MockWsServer tls(WsTlsFiles{certs.cert_file(), certs.key_file()});
  const std::string url = "https://localhost:" + std::to_string(https.port()) + "/info";
  const std::string refused = "error sending request for url (" + url + ")";

  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done; ++i) {
      replace_file(i % 2 ? certs.ca_file() : certs.other_ca_file(), trust_file);
      std::this_thread::sleep_for(2ms);
    }
  });
  std::atomic<int> trusted{0}, refusals{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::string verdict;
        if ((t + round) % 2) {
          HttpClient client(HttpTimeouts{5s, 10s});
          const auto reply = client.post_json(url, "", Delivery::AtMostOnce);
          verdict = reply ? (reply->status == 404 ? "trusted" : "status") : reply.error() == refused ? "refused" : "";
        } else {
          verdict = handshake(tls.port());
          if (verdict == "unable to get local issuer certificate") verdict = "refused";
        }
        (verdict == "trusted" ? trusted : verdict == "refused" ? refusals : other)++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  changer.join();
  EXPECT_EQ(trusted + refusals, kThreads * kRounds);
  EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace vaskor::hyperliquid
