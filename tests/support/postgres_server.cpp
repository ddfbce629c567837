#include "support/postgres_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vaskor::testing {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSuperuser = "postgres";

std::string server_bindir() {
  std::string best;
  int best_major = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (!fs::exists(entry.path() / "bin" / "postgres")) continue;
    if (std::stoi(name) > best_major) {
      best_major = std::stoi(name);
      best = (entry.path() / "bin").string();
    }
  }
  if (best.empty()) throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql");
  return best;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Runs `args` with PG* variables removed from the environment; returns the exit status
// and the combined output. Other threads may be running (a writer's, a mock server's), so
// the child is made with posix_spawn from arguments and an environment built beforehand:
// a forked child that allocated could hang on a lock some other thread held at the fork.
int run(const std::vector<std::string>& args, std::string& output) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PG", 2) != 0) env.push_back(*e);
  env.push_back(nullptr);

  // Close-on-exec, so a child spawned at the same time by another thread keeps no end open.
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (spawned != 0) {
    ::close(pipefd[0]);
    output = args.front() + ": " + std::strerror(spawned);
    return 127;
  }
  output.clear();
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) != 0) {
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void chown_to_postgres(const std::string& path) {
  if (const passwd* pw = ::getpwnam(kSuperuser)) {
    if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed: " + path);
  }
}

}  // namespace

PostgresServer::PostgresServer() : bindir_(server_bindir()), as_root_(::geteuid() == 0) {
  char pattern[] = "/tmp/vaskor-pg-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  datadir_ = root_ + "/data";
  if (as_root_) chown_to_postgres(root_);
  init();
  start(true);
}

PostgresServer::~PostgresServer() {
  try {
    stop();
  } catch (...) {
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

PostgresServer& PostgresServer::shared() {
  static PostgresServer server;
  return server;
}

void PostgresServer::init() {
  std::vector<std::string> args{bindir_ + "/initdb", "-D", datadir_, "-U", kSuperuser, "-N", "-E", "UTF8",
                                "--locale=C", "-A", "trust"};
  if (as_root_) args.insert(args.begin(), {"runuser", "-u", kSuperuser, "--"});
  std::string output;
  if (run(args, output) != 0) throw std::runtime_error("initdb failed: " + output);
  {
    std::ofstream hba(datadir_ + "/pg_hba.conf");
    hba << "local all all trust\n"
        << "host all " << kSuperuser << " 127.0.0.1/32 trust\n"
        << "host all all 127.0.0.1/32 scram-sha-256\n";
    std::ofstream conf(datadir_ + "/postgresql.auto.conf", std::ios::app);
    conf << "listen_addresses = '127.0.0.1'\n"
         << "unix_socket_directories = '" << root_ << "'\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
         << "password_encryption = 'scram-sha-256'\n";
    // TimescaleDB's background jobs fail on these machines; tests compress and refresh
    // themselves.
    conf << "shared_preload_libraries = 'timescaledb'\n"
         << "timescaledb.max_background_workers = 0\ntimescaledb.telemetry_level = off\n";
  }
  if (as_root_) {
    chown_to_postgres(datadir_ + "/pg_hba.conf");
    chown_to_postgres(datadir_ + "/postgresql.auto.conf");
  }
}

void PostgresServer::start(bool new_port) {
  std::string output;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (new_port || attempt > 0) port_ = free_port();
    std::vector<std::string> args{bindir_ + "/pg_ctl", "-D", datadir_, "-l", root_ + "/server.log", "-w", "-t",
                                  "60", "-o", "-p " + std::to_string(port_), "start"};
    if (as_root_) args.insert(args.begin(), {"runuser", "-u", kSuperuser, "--"});
    if (run(args, output) == 0) {
      running_ = true;
      return;
    }
    if (!new_port) break;
  }
  throw std::runtime_error("PostgreSQL did not start: " + output);
}

void PostgresServer::stop() {
  if (!running_) return;
  std::vector<std::string> args{bindir_ + "/pg_ctl", "-D", datadir_, "-m", "fast", "-w", "stop"};
  if (as_root_) args.insert(args.begin(), {"runuser", "-u", kSuperuser, "--"});
  std::string output;
  run(args, output);
  running_ = false;
}

void PostgresServer::restart() { start(false); }

int PostgresServer::kill_backends(const std::string& dbname, const std::string& query_like) {
  return std::stoi(scalar("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                          dbname + "' AND pid <> pg_backend_pid() AND backend_type = 'client backend' AND query LIKE '" +
                          query_like + "'"));
}

std::string PostgresServer::url(const std::string& dbname, const std::string& user,
                                const std::string& password) const {
  std::string text = "postgresql://" + user;
  if (!password.empty()) text += ":" + password;
  return text + "@127.0.0.1:" + std::to_string(port_) + "/" + dbname;
}

std::string PostgresServer::keyvalue(const std::string& dbname, const std::string& user,
                                     const std::string& password) const {
  std::string text = "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + user + " dbname=" + dbname;
  if (!password.empty()) text += " password=" + password;
  return text;
}

std::vector<std::string> PostgresServer::psql(const std::string& sql, const std::string& dbname) const {
  std::string output;
  const int status = run({bindir_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                          "-p", std::to_string(port_), "-U", kSuperuser, "-d", dbname, "-c", sql},
                         output);
  if (status != 0) throw std::runtime_error("psql failed: " + output);
  std::vector<std::string> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) rows.push_back(line);
  return rows;
}

std::string PostgresServer::scalar(const std::string& sql, const std::string& dbname) const {
  const auto rows = psql(sql, dbname);
  return rows.empty() ? std::string() : rows.front();
}

std::string PostgresServer::create_database(const std::string& owner) {
  const std::string name = "vaskor_test_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  psql("CREATE DATABASE \"" + name + "\" OWNER \"" + owner + "\"");
  return name;
}

void PostgresServer::create_role(const std::string& name, const std::string& password) {
  psql("CREATE ROLE \"" + name + "\" LOGIN NOSUPERUSER PASSWORD '" + password + "'");
}

}  // namespace vaskor::testing
