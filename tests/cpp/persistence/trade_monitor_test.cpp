// What Python cannot reach of the trade monitor: the clock that stamps the rows, and
// reads of tables that this schema did not create.
#include "persistence/trade_monitor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/postgres_server.hpp"

namespace vaskor::persistence {
namespace {

using vaskor::testing::PostgresServer;

// One clock reading is followed through three units. The 1'700'000'000'123'456'789 ns are stored
// as 1'700'000'000'123'456 µs, losing the last 789 ns, and are read back as 1'700'000'000 whole
// seconds.
TEST(TradeMonitor, StampsRowsWithTheClockToTheMicrosecond) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  auto clock = std::make_shared<ManualClock>(1'700'000'000'123'456'789);
  auto monitor = TradeMonitor::create(server.url(db), 2, false, clock);
  ASSERT_TRUE(monitor) << monitor.error().message;
  ASSERT_TRUE(monitor->record_order("c1", "BTC", "buy", "limit", 1.0, 100.0, false));
  ASSERT_TRUE(monitor->record_fill(7, "BTC", "buy", 100.0, 1.0, 0.1, std::nullopt));
  // Scaling to whole microseconds lets the stored time be compared as an integer, without the
  // server's time zone or date format playing a part.
  EXPECT_EQ(server.scalar("SELECT (extract(epoch FROM time) * 1000000)::bigint FROM hl_orders", db),
            "1700000000123456");
  EXPECT_EQ(server.scalar("SELECT (extract(epoch FROM time) * 1000000)::bigint FROM hl_fills", db),
            "1700000000123456");
  auto orders = monitor->get_orders(std::nullopt, 10);
  ASSERT_TRUE(orders);
  // Has to stop the test on a mismatch, since `front` below needs a row.
  ASSERT_EQ(orders->size(), 1u);
  EXPECT_EQ(orders->front().time_epoch_secs, 1'700'000'000);
}

TEST(TradeMonitor, AClockBefore1970FailsTheWriteBeforeAnythingIsWritten) {
  auto& server = PostgresServer::shared();
  const std::string db = server.create_database();
  // One nanosecond before the epoch, the closest reading that must be refused.
  auto clock = std::make_shared<ManualClock>(-1);
  auto monitor = TradeMonitor::create(server.url(db), 2, true, clock);
  // Opening does not depend on the clock's reading; the refusal comes with the first write.
  ASSERT_TRUE(monitor) << monitor.error().message;
  auto order = monitor->record_order("c1", "BTC", "buy", "limit", 1.0, std::nullopt, false);
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().message, "the system clock reads a time before 1970-01-01");
  EXPECT_FALSE(monitor->record_fill(7, "BTC", "buy", 100.0, 1.0, 0.1, "c1"));
  // Adds the rows of both tables, so a single 0 shows that neither the order nor the fill got
  // through.
  EXPECT_EQ(server.scalar("SELECT (SELECT count(*) FROM hl_orders) + (SELECT count(*) FROM hl_fills)", db), "0");
}

// Opening the monitor does not inspect a table that already exists, so a mismatch surfaces only
// when rows are read. The read then fails as a whole and names the column, and neither substitutes
// a value nor skips the row.
TEST(TradeMonitor, ReadsFailOnRowsTheirRecordsCannotHold) {
  auto& server = PostgresServer::shared();
  struct Case {
    // A script that makes hl_fills and puts in one row, which differs from a readable one in a
    // single respect: a NULL side, an integer size, an infinite time or a time too late.
    const char* table;
    const char* message;
  } cases[] = {
      // A table of the same name made otherwise: the schema leaves it as it is.
      {"CREATE TABLE hl_fills (time TIMESTAMPTZ, order_id BIGINT, coin TEXT, side TEXT, price DOUBLE PRECISION, "
       "size DOUBLE PRECISION, fee DOUBLE PRECISION, cloid TEXT, is_testnet BOOLEAN, "
       "PRIMARY KEY (time, order_id, coin));"
       "INSERT INTO hl_fills VALUES (now(), 1, 'BTC', NULL, 1, 1, 0, NULL, false)",
       "unexpected NULL in column \"side\""},
      {"CREATE TABLE hl_fills (time TIMESTAMPTZ, order_id BIGINT, coin TEXT, side TEXT, price DOUBLE PRECISION, "
       "size INTEGER, fee DOUBLE PRECISION, cloid TEXT, is_testnet BOOLEAN, PRIMARY KEY (time, order_id, coin));"
       "INSERT INTO hl_fills VALUES (now(), 1, 'BTC', 'buy', 1, 1, 0, NULL, false)",
       "column \"size\" is not of type double precision"},
      {"CREATE TABLE hl_fills (time TIMESTAMPTZ, order_id BIGINT, coin TEXT, side TEXT, price DOUBLE PRECISION, "
       "size DOUBLE PRECISION, fee DOUBLE PRECISION, cloid TEXT, is_testnet BOOLEAN, "
       "PRIMARY KEY (time, order_id, coin));"
       "INSERT INTO hl_fills VALUES ('infinity', 1, 'BTC', 'buy', 1, 1, 0, NULL, false)",
       "infinite timestamp in column \"time\""},
      // The server keeps times up to the year 294276; Unix microseconds end in 294247.
      {"CREATE TABLE hl_fills (time TIMESTAMPTZ, order_id BIGINT, coin TEXT, side TEXT, price DOUBLE PRECISION, "
       "size DOUBLE PRECISION, fee DOUBLE PRECISION, cloid TEXT, is_testnet BOOLEAN, "
       "PRIMARY KEY (time, order_id, coin));"
       "INSERT INTO hl_fills VALUES ('294270-01-01 00:00:00+00', 1, 'BTC', 'buy', 1, 1, 0, NULL, false)",
       "timestamp out of range in column \"time\""},
  };
  for (const Case& c : cases) {
    // Every case creates hl_fills anew, so each needs its own database.
    const std::string db = server.create_database();
    // Must run before `create`, which would otherwise make the table with the proper columns and
    // let this script fail.
    server.psql(c.table, db);
    auto monitor = TradeMonitor::create(server.url(db), 2, false);
    ASSERT_TRUE(monitor) << monitor.error().message;
    auto fills = monitor->get_fills(std::nullopt, 10);
    ASSERT_FALSE(fills) << c.message;
    EXPECT_EQ(fills.error().message, c.message);
  }
}

}  // namespace
}  // namespace vaskor::persistence
