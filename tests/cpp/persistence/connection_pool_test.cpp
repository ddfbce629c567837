#include "persistence/connection_pool.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "persistence/sql.hpp"
#include "support/postgres_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vaskor::persistence {
namespace {

using vaskor::testing::PostgresServer;

std::shared_ptr<ConnectionPool> make_pool(const std::string& text, std::uint64_t size) {
  auto info = parse_conninfo(text);
  EXPECT_TRUE(info);
  auto pool = ConnectionPool::create(std::move(*info), size);
  EXPECT_TRUE(pool);
  return *pool;
}

int backend_pid(const PooledConnection& conn) { return PQbackendPID(conn.get()); }

TEST(ConnectionPool, OpensOnDemandAndHandsIdleConnectionsOutInOrder) {
  auto& server = PostgresServer::shared();
  auto pool = make_pool(server.url("postgres"), 3);
  EXPECT_EQ(pool->status().open, 0u);
  auto a = pool->get();
  auto b = pool->get();
  ASSERT_TRUE(a && b);
  const int pid_a = backend_pid(*a);
  const int pid_b = backend_pid(*b);
  EXPECT_NE(pid_a, pid_b);
  EXPECT_EQ(pool->status().open, 2u);
  *a = PooledConnection();  // back first
  *b = PooledConnection();
  EXPECT_EQ(pool->status().idle, 2u);
  auto first = pool->get();
  auto second = pool->get();
  EXPECT_EQ(backend_pid(*first), pid_a);
  EXPECT_EQ(backend_pid(*second), pid_b);
  EXPECT_EQ(pool->status().open, 2u);
}

TEST(ConnectionPool, ACallerWaitsForAFreeSlotWithoutLimit) {
  auto& server = PostgresServer::shared();
  auto pool = make_pool(server.url("postgres"), 1);
  auto held = pool->get();
  ASSERT_TRUE(held);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto conn = pool->get();
    got = conn.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(got);
  *held = PooledConnection();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(pool->status().open, 1u);
}

TEST(ConnectionPool, AConnectionTheServerClosedIsReplacedWhenTakenAgain) {
  auto& server = PostgresServer::shared();
  auto pool = make_pool(server.url("postgres"), 2);
  int pid = 0;
  {
    auto conn = pool->get();
    ASSERT_TRUE(conn);
    pid = backend_pid(*conn);
  }
  server.psql("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
  for (int i = 0; i < 100 && server.scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                                           std::to_string(pid)) != "0";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto conn = pool->get();
  ASSERT_TRUE(conn);
  EXPECT_NE(backend_pid(*conn), pid);
  PGresult* result = PQexec(conn->get(), "SELECT 1");
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK);
  PQclear(result);
  EXPECT_EQ(pool->status().open, 1u);
}

TEST(ConnectionPool, FailuresToOpenGiveThePoolsTextAndFreeTheSlot) {
  auto& server = PostgresServer::shared();
  struct Case {
    std::string text;
    std::string expected_part;
  } cases[] = {
      {"postgresql://postgres@127.0.0.1:1/postgres", "Connection refused"},
      {server.url("postgres") + "?sslmode=require", "without TLS"},
      {server.url("no_such_database"), "no_such_database"},
  };
  for (const Case& c : cases) {
    auto pool = make_pool(c.text, 1);
    auto conn = pool->get();
    ASSERT_FALSE(conn) << c.text;
    EXPECT_TRUE(conn.error().message.starts_with("could not open a new connection: ")) << conn.error().message;
    EXPECT_NE(conn.error().message.find(c.expected_part), std::string::npos) << conn.error().message;
    EXPECT_EQ(pool->status().open, 0u);
  }
}

TEST(ConnectionPool, ASizeOfZeroIsRefused) {
  auto info = parse_conninfo("host=127.0.0.1");
  ASSERT_TRUE(info);
  auto pool = ConnectionPool::create(std::move(*info), 0);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message, "pool size must be at least 1");
}

TEST(ConnectionPool, ScramPasswordsAuthenticateAndNeverReachTheErrorText) {
  auto& server = PostgresServer::shared();
  server.create_role("pool_scram_user", "right-horse-battery");
  const std::string db = server.create_database("pool_scram_user");
  {
    auto pool = make_pool(server.keyvalue(db, "pool_scram_user", "right-horse-battery"), 1);
    EXPECT_TRUE(pool->get());
  }
  auto pool = make_pool(server.url(db, "pool_scram_user", "wrong-staple-secret"), 1);
  auto conn = pool->get();
  ASSERT_FALSE(conn);
  EXPECT_NE(conn.error().message.find("password authentication failed"), std::string::npos)
      << conn.error().message;
  EXPECT_EQ(conn.error().message.find("wrong-staple-secret"), std::string::npos);
}

TEST(ConnectionPool, AConnectTimeLimitEndsTheWaitForASilentServer) {
  // A socket that listens but never answers: the TCP connect succeeds, the start-up waits.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  auto pool = make_pool("postgresql://postgres@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/postgres", 1);
  pool->set_connect_timeout(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  auto conn = pool->get();
  const auto waited = std::chrono::steady_clock::now() - start;
  ::close(listener);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message, "could not open a new connection: timeout expired");
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(pool->status().open, 0u);
}

TEST(ConnectionPool, StatementsArePreparedOnceOnEachConnectionAndOnlyWhenTheyParse) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  auto pool = make_pool(server.url(db), 1);
  auto conn = pool->get();
  ASSERT_TRUE(conn);
  const char* insert = "INSERT INTO cached (n) VALUES ($1)";
  sql::Params params;
  params.int8(1);
  auto missing = sql::exec(conn->get(), insert, params);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "ERROR: relation \"cached\" does not exist");
  server.psql("CREATE TABLE cached (n BIGINT)", db);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sql::exec(conn->get(), insert, params));
  PGresult* prepared = PQexec(conn->get(), "SELECT count(*) FROM pg_prepared_statements");
  EXPECT_STREQ(PQgetvalue(prepared, 0, 0), "1");
  PQclear(prepared);
  EXPECT_EQ(server.scalar("SELECT count(*) FROM cached", db), "3");
}

}  // namespace
}  // namespace vaskor::persistence
