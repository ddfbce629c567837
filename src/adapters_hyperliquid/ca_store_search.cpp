#include "adapters_hyperliquid/ca_store_search.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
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

// What a path was when the store was built: missing, or a file or folder of this identity. A
// file rewritten in place changes its size or modification time, one replaced changes its
// inode, and a folder whose entries change gets a new modification time.
struct PathState {
  std::string path;
  mode_t type = 0;  // S_IFREG, S_IFDIR, ...; 0 when missing
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const PathState&) const = default;
};

// `name` relative to the open folder `dir`, or a whole path with AT_FDCWD.
PathState state_at(int dir, const char* name, const std::string& path) {
  PathState state{.path = path};
  struct stat st {};
  if (::fstatat(dir, name, &st, 0) != 0) return state;
  state.type = st.st_mode & S_IFMT;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.size = st.st_size;
#ifdef __APPLE__
  const timespec& modified = st.st_mtimespec;  // macOS's name for it
#else
  const timespec& modified = st.st_mtim;
#endif
  state.modified_ns = std::int64_t{modified.tv_sec} * 1'000'000'000 + modified.tv_nsec;
  return state;
}

PathState state_of(const std::string& path) { return state_at(AT_FDCWD, path.c_str(), path); }

// Every path a build consulted, each taken before its contents were read, so a change made
// while the store was being built shows at the next check.
using PathStates = std::vector<PathState>;

bool is_file(const std::string& path, PathStates& seen) {
  seen.push_back(state_of(path));
  return seen.back().type == S_IFREG;
}

bool has_entries(const std::string& path, PathStates& seen) {
  seen.push_back(state_of(path));
  if (seen.back().type != S_IFDIR) return false;
  std::error_code ec;
  return std::filesystem::directory_iterator(path, ec) != std::filesystem::directory_iterator();
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// Adds every certificate of a PEM file; a file that cannot be read or holds none adds nothing.
void add_pem_file(X509_STORE* store, const std::string& path, PathStates& seen) {
  seen.push_back(state_of(path));
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) return;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  BIO_free(bio);
}

// A folder of certificates often holds each one twice, under its own name and under its
// subject hash, both links to one file elsewhere (/etc/ssl/certs). Each file is read, and
// watched, once: a link added, removed or pointed elsewhere changes the folder's own
// modification time, and the file it leads to has a state of its own.
void add_pem_dirs(X509_STORE* store, std::string_view list, PathStates& seen) {
  std::set<std::string> read;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string dir(list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    if (dir.empty()) continue;
    seen.push_back(state_of(dir));
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec)) continue;
      std::string path = it->path().string();
      if (it->is_symlink(type_ec)) {
        std::error_code link_ec;
        const std::filesystem::path target = std::filesystem::canonical(it->path(), link_ec);
        if (!link_ec) path = target.string();
      }
      if (read.insert(path).second) add_pem_file(store, path, seen);
    }
  }
}

std::expected<SystemCaStore, std::string> find_ca_store(const CaStoreSearch& search, PathStates& seen) {
  for (const std::string& bundle : search.bundles)
    if (is_file(bundle, seen)) return SystemCaStore{bundle};
  if (!search.directory.empty() && has_entries(search.directory, seen))
    return SystemCaStore{search.directory, true};
  std::vector<std::string> searched = search.bundles;
  if (!search.directory.empty()) searched.push_back(search.directory);
  std::string text = "no CA certificates found at ";
  for (std::size_t i = 0; i < searched.size(); ++i) text += (i ? ", " : "") + searched[i];
  return std::unexpected(text + "; set SSL_CERT_FILE or SSL_CERT_DIR");
}

// What a store is built from, besides the files: the variables and the search.
struct TrustInputs {
  std::optional<std::string> cert_file;
  std::optional<std::string> cert_dirs;
  CaStoreSearch search;
  bool operator==(const TrustInputs&) const = default;
};

TrustInputs inputs_now(const CaStoreSearch& search) {
  return {env_value("SSL_CERT_FILE"), env_value("SSL_CERT_DIR"), search};
}

struct BuiltStore {
  TrustStore store;
  bool has_certificates = false;  // false for a folder looked up by subject hash, too
};

std::expected<BuiltStore, std::string> build_store(const TrustInputs& inputs, PathStates& seen) {
  const bool variables = inputs.cert_file || inputs.cert_dirs;
  std::expected<SystemCaStore, std::string> found;
  if (!variables) {
    found = find_ca_store(inputs.search, seen);
    if (!found) return std::unexpected(std::move(found.error()));
  }
  TrustStore store(X509_STORE_new());
  if (!store) return std::unexpected(std::string("could not load the system's trusted certificates"));
  // An intermediate or a server's own certificate given as trusted is trusted as it is,
  // without a root above it.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  bool loaded = true;
  if (variables) {
    if (inputs.cert_file) add_pem_file(store.get(), *inputs.cert_file, seen);
    if (inputs.cert_dirs) add_pem_dirs(store.get(), *inputs.cert_dirs, seen);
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
  const bool has_certificates = sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())) > 0;
  return BuiltStore{std::move(store), has_certificates};
}

// Checked at every use, so it must be cheap even for a folder of hundreds of certificates:
// the files of one folder are looked up from that folder, opened once, not from the root.
bool unchanged(const PathStates& seen) {
#ifdef O_PATH
  constexpr int kFolderOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  int folder = AT_FDCWD;
  std::string_view folder_path;
  bool same = true;
  for (const PathState& was : seen) {
    const std::size_t slash = was.path.rfind('/');
    const std::string_view parent =
        slash == std::string::npos || slash == 0 ? std::string_view() : std::string_view(was.path).substr(0, slash);
    if (parent.empty()) {
      same = state_of(was.path) == was;
    } else {
      if (parent != folder_path) {
        if (folder != AT_FDCWD) ::close(folder);
        folder_path = parent;
        folder = ::open(std::string(parent).c_str(), kFolderOnly);
        if (folder < 0) folder = AT_FDCWD;
      }
      same = folder == AT_FDCWD ? state_of(was.path) == was
                                : state_at(folder, was.path.c_str() + slash + 1, was.path) == was;
    }
    if (!same) break;
  }
  if (folder != AT_FDCWD) ::close(folder);
  return same;
}

// The store kept for the process, with what it was built from.
struct KeptStore {
  std::mutex mutex;
  TrustInputs inputs;
  PathStates seen;
  SharedTrustStore store;
};

KeptStore& kept_store() {
  static KeptStore* kept = new KeptStore();  // never destroyed: threads may ask while the process exits
  return *kept;
}

}  // namespace

void X509StoreFree::operator()(X509_STORE* store) const { X509_STORE_free(store); }

std::expected<SystemCaStore, std::string> find_ca_store(const CaStoreSearch& search) {
  PathStates seen;
  return find_ca_store(search, seen);
}

std::expected<TrustStore, std::string> load_trust_store(const CaStoreSearch& system) {
  PathStates seen;
  auto built = build_store(inputs_now(system), seen);
  if (!built) return std::unexpected(std::move(built.error()));
  return std::move(built->store);
}

std::expected<SharedTrustStore, std::string> shared_trust_store(const CaStoreSearch& system) {
  KeptStore& kept = kept_store();
  // Held while a store is built, so threads that ask at once wait for one build rather than
  // each reading the files.
  const std::lock_guard lock(kept.mutex);
  TrustInputs inputs = inputs_now(system);
  if (kept.store && kept.inputs == inputs && unchanged(kept.seen)) return kept.store;
  PathStates seen;
  auto built = build_store(inputs, seen);
  if (!built) {
    kept.store.reset();
    return std::unexpected(std::move(built.error()));
  }
  SharedTrustStore store(built->store.release(), X509StoreFree{});
  // A store the variables left empty refuses every peer; it is not kept, so a file that
  // names certificates again is read at the next call.
  const bool keep = built->has_certificates || !(inputs.cert_file || inputs.cert_dirs);
  if (keep) {
    kept.inputs = std::move(inputs);
    kept.seen = std::move(seen);
    kept.store = store;
  } else {
    kept.store.reset();
  }
  return store;
}

void verify_with(SSL_CTX* ctx, X509_STORE* store) { SSL_CTX_set1_verify_cert_store(ctx, store); }

}  // namespace vaskor::hyperliquid
