// Rows per second written through the stores, against a baseline measured in the same run:
// single-row autocommit INSERTs sent the plain way (PQexecParams with text parameters) on
// one libpq connection. The server is a throwaway one on 127.0.0.1 (fsync off), so the
// figures measure round trips and client work, not disk.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "persistence/event_log_store.hpp"
#include "persistence/timescale_writer.hpp"
#include "persistence/trade_monitor_store.hpp"
#include "support/postgres_server.hpp"

namespace {

using namespace vaskor::persistence;

constexpr int kRows = 4000;
constexpr int kRepeats = 3;

double best_rows_per_second(const std::function<void(int round)>& body) {
  double best = 0;
  for (int round = 0; round < kRepeats; ++round) {
    const auto start = std::chrono::steady_clock::now();
    body(round);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, kRows / secs);
  }
  return best;
}

void report(const char* label, double ours, const char* baseline_label, double baseline) {
  std::printf("  %-44s %9.0f rows/s | %s: %9.0f rows/s (x%5.2f)\n", label, ours, baseline_label, baseline,
              ours / baseline);
}

// Plain single-row inserts with text parameters, each its own transaction.
double plain_inserts(PGconn* conn, const char* sql, int params,
                     const std::function<std::vector<std::string>(int round, int row)>& values_of) {
  return best_rows_per_second([&](int round) {
    for (int i = 0; i < kRows; ++i) {
      const std::vector<std::string> values = values_of(round, i);
      std::vector<const char*> pointers;
      for (const auto& v : values) pointers.push_back(v.c_str());
      PGresult* result = PQexecParams(conn, sql, params, nullptr, pointers.data(), nullptr, nullptr, 0);
      if (PQresultStatus(result) != PGRES_COMMAND_OK) std::fprintf(stderr, "%s", PQerrorMessage(conn));
      PQclear(result);
    }
  });
}

}  // namespace

int main() {
  vaskor::testing::PostgresServer server;
  const std::string db = server.create_database();
  const std::string url = server.url(db);
  PGconn* plain = PQconnectdb(server.keyvalue(db).c_str());
  if (PQstatus(plain) != CONNECTION_OK) {
    std::fprintf(stderr, "connect: %s", PQerrorMessage(plain));
    return 1;
  }
  std::printf("store writes, %d rows per run, best of %d (server on 127.0.0.1, fsync off)\n", kRows, kRepeats);

  // Market data: TimescaleWriter::insert_quote (binary parameters, one round trip).
  TimescaleConfig ts_config;
  ts_config.connection_string = url;
  auto writer = TimescaleWriter::create(ts_config);
  server.psql(
      "CREATE TABLE IF NOT EXISTS quotes (time TIMESTAMPTZ NOT NULL, venue TEXT NOT NULL, symbol TEXT NOT NULL, "
      "instrument_type TEXT NOT NULL, bid_price DOUBLE PRECISION NOT NULL, bid_size DOUBLE PRECISION NOT NULL, "
      "ask_price DOUBLE PRECISION NOT NULL, ask_size DOUBLE PRECISION NOT NULL, PRIMARY KEY (time, venue, symbol))",
      db);
  const double quotes = best_rows_per_second([&](int round) {
    for (int i = 0; i < kRows; ++i) {
      const std::int64_t us = (static_cast<std::int64_t>(round) * kRows + i) * 1'000'000;
      (void)writer->insert_quote({us, "HYPERLIQUID", "BTC", "Perp", 100.0 + i, 1.0, 101.0 + i, 2.0});
    }
  });
  server.psql("TRUNCATE quotes", db);
  const double quotes_plain = plain_inserts(
      plain,
      "INSERT INTO quotes (time, venue, symbol, instrument_type, bid_price, bid_size, ask_price, ask_size) "
      "VALUES (to_timestamp($1), $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (time, venue, symbol) DO UPDATE SET "
      "bid_price = EXCLUDED.bid_price, bid_size = EXCLUDED.bid_size, ask_price = EXCLUDED.ask_price, "
      "ask_size = EXCLUDED.ask_size",
      8, [](int round, int i) {
        return std::vector<std::string>{std::to_string(round * kRows + i), "HYPERLIQUID", "BTC", "Perp",
                                        std::to_string(100.0 + i), "1", std::to_string(101.0 + i), "2"};
      });
  report("TimescaleWriter::insert_quote", quotes, "plain libpq", quotes_plain);

  // Trade journal: TradeMonitorStore::record_fill.
  auto monitor = TradeMonitorStore::create(url, 4);
  const double fills = best_rows_per_second([&](int round) {
    for (int i = 0; i < kRows; ++i) {
      const std::int64_t us = (static_cast<std::int64_t>(round) * kRows + i) * 1000;
      (void)monitor->record_fill({us, i, "BTC", "buy", 100.0, 0.5, 0.01, std::nullopt, false});
    }
  });
  server.psql("TRUNCATE hl_fills", db);
  const double fills_plain = plain_inserts(
      plain,
      "INSERT INTO hl_fills (time, order_id, coin, side, price, size, fee, cloid, is_testnet) "
      "VALUES (to_timestamp($1), $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (time, order_id, coin) DO NOTHING",
      9, [](int round, int i) {
        return std::vector<std::string>{std::to_string((round * kRows + i) / 1000.0), std::to_string(i), "BTC",
                                        "buy", "100", "0.5", "0.01", "c", "false"};
      });
  report("TradeMonitorStore::record_fill", fills, "plain libpq", fills_plain);

  // Event log: batches of 1000 in one pipelined transaction each, against one autocommit
  // INSERT per message.
  server.psql(kEventLogSchema, db);
  auto info = parse_conninfo(url);
  auto pool = ConnectionPool::create(std::move(*info), 1);
  const double events = best_rows_per_second([&](int) {
    EventBatch batch;
    for (int i = 0; i < kRows; ++i) {
      vaskor::engine::Message m;
      m.message_id = static_cast<std::uint64_t>(i);
      m.kind = vaskor::engine::MessageKind::Event;
      m.topic = "md.trades";
      m.timestamp = 1'700'000'000'000'000'000ull + static_cast<std::uint64_t>(i);
      m.payload.assign(64, 0xab);
      batch.messages.push_back(std::move(m));
      if (batch.messages.size() == 1000) (void)flush_event_batch(**pool, batch, std::chrono::seconds(30));
    }
    (void)flush_event_batch(**pool, batch, std::chrono::seconds(30));
  });
  const std::string payload_hex = "\\x" + std::string(128, 'a');
  const double events_plain = plain_inserts(
      plain,
      "INSERT INTO event_log (message_id, kind, topic, priority, timestamp, correlation_id, reply_to, payload) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
      8, [&](int, int i) {
        return std::vector<std::string>{std::to_string(i), "event", "md.trades", "0",
                                        std::to_string(1'700'000'000'000'000'000ll + i), "1", "r", payload_hex};
      });
  report("flush_event_batch (batches of 1000)", events, "plain libpq, one per transaction", events_plain);

  PQfinish(plain);
  return 0;
}
