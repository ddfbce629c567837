// A throwaway PostgreSQL server for C++ tests and benchmarks: initdb into a temporary
// directory, started on 127.0.0.1 with a free port (as the postgres user when running as
// root), stopped and removed by the destructor. The superuser "postgres" connects over
// TCP without a password; other roles use SCRAM-SHA-256. TimescaleDB is preloaded, with
// its background jobs off.
#pragma once

#include <string>
#include <vector>

namespace vaskor::testing {

class PostgresServer {
 public:
  PostgresServer();  // initialises and starts; throws std::runtime_error on failure
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // One server per test program, started on first use.
  static PostgresServer& shared();

  int port() const { return port_; }

  // "postgresql://user[:password]@127.0.0.1:{port}/{dbname}"
  std::string url(const std::string& dbname, const std::string& user = "postgres",
                  const std::string& password = "") const;
  // "host=127.0.0.1 port={port} user=... dbname=... [password=...]"
  std::string keyvalue(const std::string& dbname, const std::string& user = "postgres",
                       const std::string& password = "") const;

  // Runs `sql` as the superuser; rows of fields separated by '|'. Throws on failure.
  std::vector<std::string> psql(const std::string& sql, const std::string& dbname = "postgres") const;
  std::string scalar(const std::string& sql, const std::string& dbname = "postgres") const;

  // A new empty database, named uniquely.
  std::string create_database(const std::string& owner = "postgres");
  void create_role(const std::string& name, const std::string& password);

  void stop();
  void restart();  // same port, same data

  // Ends the sessions of database `dbname` that run `query_like` (a LIKE pattern over
  // their current or last statement) the way an administrator would; returns how many.
  int kill_backends(const std::string& dbname, const std::string& query_like = "%");

 private:
  void init();
  void start(bool new_port);

  std::string bindir_;
  std::string root_;
  std::string datadir_;
  int port_ = 0;
  bool as_root_ = false;
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace vaskor::testing
