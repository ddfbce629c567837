// Opening the three stores: the failure texts each puts on top, what each logs, and what
// is left open afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/event_log_store.hpp"
#include "persistence/timescale_writer.hpp"
#include "persistence/trade_monitor_store.hpp"
#include "support/log_capture.hpp"
#include "support/postgres_server.hpp"

namespace vaskor::persistence {
namespace {

using vaskor::testing::LogCapture;
using vaskor::testing::PostgresServer;

// The pool logs the server's notices at Debug; these tests read what the stores say.
constexpr log::Level kLogLevel = log::Level::Info;

// This text parses, so with a usable pool size the failure comes only when a connection is tried:
// on loopback port 1, where normally no server listens.
constexpr const char* kRefused = "postgresql://postgres@127.0.0.1:1/postgres";
// The key "password" has no "=" after it, so the client library rejects the text while parsing,
// before any network traffic.
constexpr const char* kUnparsable = "host=127.0.0.1 password";

using Lines = std::vector<std::string>;

// Connections of `db` other than the one psql uses to look.
std::vector<std::string> connections(const PostgresServer& server, const std::string& db) {
  // Gives one line per matching connection, so comparing the result with a list checks the number
  // of connections and their states at once. The backend_type condition drops server workers
  // attached to the same database, which would otherwise be counted as connections of a store.
  return server.psql("SELECT state FROM pg_stat_activity WHERE datname = '" + db +
                     "' AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
}

// The cases stop `create` for four different reasons: the text, the pool size, the connection and
// the schema script. The top message is compared whole because it is fixed for each reason; the
// detail beneath goes into `cause`, which only has to be non-empty.
TEST(TradeMonitorSetup, FailuresCarryTheStoresOwnTexts) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  // The view occupies the table's name before the store first opens this database, so the last
  // case connects normally and fails only inside the schema script.
  server.psql("CREATE VIEW hl_orders AS SELECT 1 AS x", db);  // CREATE INDEX on it fails
  struct Case {
    std::string text;
    std::uint64_t pool_size;
    std::string message;
  } cases[] = {
      {kUnparsable, 4, "invalid connection string"},
      {server.url(db), 0, "failed to create trade monitor connection pool"},
      {kRefused, 4, "failed to connect to database"},
      {server.url(db), 4, "failed to initialize trade monitor schema"},
  };
  for (const Case& c : cases) {
    // A capture per case keeps the events of one case out of the next; its destructor also takes
    // the sink away again.
    LogCapture logs(kLogLevel);
    auto store = TradeMonitorStore::create(c.text, c.pool_size);
    ASSERT_FALSE(store) << c.message;
    EXPECT_EQ(store.error().message, c.message);
    EXPECT_FALSE(store.error().cause.empty()) << c.message;
    // Even the schema failure is reported through the returned error alone, with no event at Info
    // or above.
    EXPECT_EQ(logs.lines("vaskor_persistence::trade_monitor"), Lines{});
  }
  // Only the last case gets as far as the script. The view itself cannot disturb this count, since
  // the query asks for hl_fills and pg_tables does not list views.
  EXPECT_EQ(server.scalar("SELECT count(*) FROM pg_tables WHERE tablename = 'hl_fills'", db), "0")
      << "a failed script leaves nothing behind";
}

// A limit of 4 does not mean 4 connections: after `create` the pool holds just the one that ran
// the schema, handed back and idle. The pool's own figures are checked first, then the server's
// view of the same thing.
TEST(TradeMonitorSetup, LeavesOneIdleConnectionAndRunsAgainOnTheSameDatabase) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  LogCapture logs(kLogLevel);
  auto first = TradeMonitorStore::create(server.url(db), 4);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(logs.lines("vaskor_persistence::trade_monitor"), Lines{"INFO Trade monitor schema initialized"});
  EXPECT_EQ(first->pool_status().open, 1u);
  EXPECT_EQ(first->pool_status().idle, 1u);
  EXPECT_EQ(connections(server, db), Lines{"idle"});
  // The second store opens while the first is still alive, and uses the key=value form of the
  // connection text in place of the URL.
  auto second = TradeMonitorStore::create(server.keyvalue(db), 4);
  ASSERT_TRUE(second) << second.error().message;
  // Counted after both runs, so an index made twice under another name would raise the number.
  // pg_indexes also lists the indexes behind primary keys.
  EXPECT_EQ(server.scalar("SELECT count(*) FROM pg_indexes WHERE tablename IN ('hl_orders', 'hl_fills')", db), "7");
}

// Unlike the trade monitor, this store passes on the message of the layer that failed. Where that
// message ends in text from the client library, only the prefix is compared.
TEST(TimescaleSetup, FailuresUseTheClientsAndPoolsOwnTexts) {
  auto& server = PostgresServer::shared();
  LogCapture logs(kLogLevel);
  TimescaleConfig config;
  config.connection_string = kUnparsable;
  auto parse = TimescaleWriter::create(config);
  ASSERT_FALSE(parse);
  EXPECT_TRUE(parse.error().message.starts_with("invalid connection string: ")) << parse.error().message;

  config.connection_string = server.url("postgres");
  // The address is a working one here, which leaves the pool size as the only reason to fail.
  config.pool_size = 0;
  auto pool = TimescaleWriter::create(config);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message, "failed to create TimescaleDB connection pool");

  config.connection_string = kRefused;
  // The size must be valid again, or the zero from the step before could be what fails instead of
  // the refused connection.
  config.pool_size = 8;
  auto refused = TimescaleWriter::create(config);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("could not open a new connection: ")) << refused.error().message;
  EXPECT_EQ(logs.lines("vaskor_persistence::timescale"), Lines{}) << "no schema events without a connection";
}

// A missing extension is no reason to fail: `create` still succeeds, and the plain tables and
// indexes take rows as usual. The second round proves that the same holds when the tables already
// exist.
TEST(TimescaleSetup, WithoutTheExtensionItWarnsTwiceAndKeepsItsTables) {
  auto& server = PostgresServer::shared();
  // TimescaleDB is a trusted extension: a role without CREATE on the database may not make it.
  server.create_role("ts_plain_user", "plain-pass-1");
  const std::string db = server.create_database();
  // The role needs this to create tables in the public schema. It gives no CREATE right on the
  // database itself, so the extension stays out of reach.
  server.psql("GRANT CREATE ON SCHEMA public TO ts_plain_user", db);
  TimescaleConfig config;
  config.connection_string = server.url(db, "ts_plain_user", "plain-pass-1");
  for (int round = 0; round < 2; ++round) {
    LogCapture logs(kLogLevel);
    auto writer = TimescaleWriter::create(config);
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(logs.lines("vaskor_persistence::timescale"),
              (Lines{"INFO Initializing TimescaleDB schema...",
                     "WARN Failed to initialize TimescaleDB schema: ERROR: permission denied to create extension "
                     "\"timescaledb\"",
                     "WARN Some features may not work if TimescaleDB extension is not installed"}));
    EXPECT_EQ(writer->pool_status().idle, 1u);
    EXPECT_EQ(writer->pool_status().open, 1u);
    // Both rounds insert the same row, and the count at the end is 1. The repeat must therefore
    // report success without adding a second row.
    QuoteRow quote{0, "HL", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0};
    EXPECT_TRUE(writer->insert_quote(quote));
  }
  EXPECT_EQ(server.scalar("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", db), "17");
  // An underscore matches any character in LIKE, so it is escaped; the doubled backslash in the
  // C++ literal reaches the server as one.
  EXPECT_EQ(server.scalar("SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'idx\\_%'", db), "17");
  EXPECT_EQ(server.scalar("SELECT count(*) FROM quotes", db), "1");
}

// Schema statements fail one by one: what is refused for `quotes` must not undo or stop the work
// on the other tables. Here the extension is available, so the warnings come from this one table.
TEST(TimescaleSetup, ARefusedStatementLeavesTheOthersInPlace) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  // A table with a unique key that leaves out its time column cannot become a hypertable,
  // nor then take compression.
  server.psql("CREATE TABLE quotes (time TIMESTAMPTZ NOT NULL, venue TEXT NOT NULL, symbol TEXT NOT NULL, "
              "instrument_type TEXT NOT NULL, bid_price FLOAT8 NOT NULL, bid_size FLOAT8 NOT NULL, "
              "ask_price FLOAT8 NOT NULL, ask_size FLOAT8 NOT NULL, note TEXT UNIQUE, "
              "PRIMARY KEY (time, venue, symbol));"
              "INSERT INTO quotes VALUES (now(), 'HL', 'BTC', 'Perp', 1, 1, 2, 1)",
              db);
  LogCapture logs(kLogLevel);
  TimescaleConfig config;
  config.connection_string = server.url(db);
  auto writer = TimescaleWriter::create(config);
  ASSERT_TRUE(writer) << writer.error().message;
  const Lines lines = logs.lines("vaskor_persistence::timescale");
  // Five lines are the opening INFO, three refused statements and the closing WARN. This has to be
  // an ASSERT, because the checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "WARN Failed to initialize TimescaleDB schema: ERROR: cannot create a unique index without "
                      "the column \"time\" (used in partitioning)");
  EXPECT_TRUE(lines[2].starts_with("WARN Failed to initialize TimescaleDB schema: ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("WARN Failed to initialize TimescaleDB schema: ")) << lines[3];
  EXPECT_EQ(lines[4], "WARN Some features may not work if TimescaleDB extension is not installed");
  // One fewer than the 17 of an undisturbed setup, the missing one being `quotes`. The compression
  // jobs below fall short by the same one, while all 4 continuous aggregates are still made.
  EXPECT_EQ(server.scalar("SELECT count(*) FROM timescaledb_information.hypertables", db), "16");
  EXPECT_EQ(server.scalar("SELECT count(*) FROM timescaledb_information.continuous_aggregates", db), "4");
  EXPECT_EQ(server.scalar("SELECT count(*) FROM timescaledb_information.jobs WHERE proc_name = 'policy_compression'",
                          db),
            "16");
  // `quotes` is still an ordinary table and must go on accepting rows. The added `note` column
  // stays NULL, and NULLs do not collide under UNIQUE.
  QuoteRow quote{60, "HL", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0};
  EXPECT_TRUE(writer->insert_quote(quote));
}

// The second round must log exactly what the first did, so a statement that objects to existing
// objects would show up as a WARN and break the comparison.
TEST(TimescaleSetup, WithTheExtensionTheSchemaIsCreatedOnceAndAppliesAgain) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  TimescaleConfig config;
  config.connection_string = server.url(db);
  for (int round = 0; round < 2; ++round) {
    LogCapture logs(kLogLevel);
    auto writer = TimescaleWriter::create(config);
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(logs.lines("vaskor_persistence::timescale"),
              (Lines{"INFO Initializing TimescaleDB schema...", "INFO TimescaleDB schema initialized successfully"}));
  }
  // Joins two counts into one text, all hypertables and those with compression enabled, so "17/16"
  // would reveal a table that was left uncompressed.
  EXPECT_EQ(server.scalar("SELECT count(*) || '/' || count(*) FILTER (WHERE compression_enabled) "
                          "FROM timescaledb_information.hypertables",
                          db),
            "17/17");
  EXPECT_EQ(server.scalar("SELECT count(*) FROM timescaledb_information.continuous_aggregates", db), "4");
  // Still one job per hypertable after two rounds: applying the schema again must not add a second
  // policy.
  EXPECT_EQ(server.scalar("SELECT count(*) FROM timescaledb_information.jobs WHERE proc_name = 'policy_compression'",
                          db),
            "17");
  EXPECT_EQ(server.scalar("SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'idx\\_%'", db), "17");
}

// This store puts no text of its own on top: even the schema failure arrives as the server's
// message, hence the bare "ERROR: " prefix.
TEST(EventLogSetup, FailuresUseTheClientsAndPoolsOwnTextsAndLogNothing) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  server.psql("CREATE VIEW event_log AS SELECT 1 AS x", db);
  struct Case {
    std::string text;
    std::uint64_t pool_size;
    std::string prefix;
  } cases[] = {
      {kUnparsable, 4, "invalid connection string: "},
      {server.url(db), 0, "failed to create connection pool"},
      {kRefused, 4, "could not open a new connection: "},
      {server.url(db), 4, "ERROR: "},  // the index on a view
  };
  for (const Case& c : cases) {
    LogCapture logs(kLogLevel);
    PostgresEventStoreConfig config;
    config.connection_string = c.text;
    config.pool_size = c.pool_size;
    auto store = EventLogStore::create(config);
    ASSERT_FALSE(store) << c.prefix;
    EXPECT_TRUE(store.error().message.starts_with(c.prefix)) << store.error().message;
    EXPECT_EQ(logs.lines("vaskor_persistence"), Lines{});
  }
}

TEST(EventLogSetup, CreatesTheTableAndIndexesOnceAndLogs) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  PostgresEventStoreConfig config;
  config.connection_string = server.url(db);
  for (int round = 0; round < 2; ++round) {
    LogCapture logs(kLogLevel);
    auto store = EventLogStore::create(config);
    ASSERT_TRUE(store) << store.error().message;
    // Only the first line is compared, so further events of this target would go unnoticed.
    // `front` needs at least one event to have been captured.
    EXPECT_EQ(logs.lines("vaskor_persistence").front(), "INFO PostgreSQL schema initialized");
  }
  // Sorting by name makes the result independent of the order of creation. The list is complete,
  // so an extra index left by the second round would fail the comparison too.
  EXPECT_EQ(server.scalar("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes "
                          "WHERE tablename = 'event_log'",
                          db),
            "event_log_pkey,idx_event_log_created_at,idx_event_log_timestamp,idx_event_log_topic");
}

}  // namespace
}  // namespace vaskor::persistence
