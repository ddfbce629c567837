// Database writes through the stores, from C++, with the floor measured in the same run on
// the same kind of connection: one round trip of a trivial prepared statement with libpq.
// The event-log writer is measured at several batch sizes, each a store with that
// batch_size, checked to have committed once per batch.
//   store_writes_bench            starts a throwaway server (127.0.0.1, fsync off) and reports
//   store_writes_bench URL        uses the database at URL and prints "name value" lines for
//                                 bench/python/bench_stores.py, which sets the Python clients
//                                 against the same figures
// The figures measure round trips and client work, not disk.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "persistence/event_log_store.hpp"
#include "persistence/timescale_writer.hpp"
#include "persistence/trade_monitor_store.hpp"
#include "support/postgres_server.hpp"

namespace {

using namespace vaskor::persistence;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 4000;        // single-row calls per run
constexpr int kMessages = 20'000;  // event-log messages per run
constexpr int kRepeats = 5;
constexpr int kBatchSizes[] = {10, 100, 1000, 10'000};  // bench_stores.py uses the same

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of the repeats, in microseconds per row.
double best_us_per_row(const std::function<void(int round)>& body) {
  double best = 1e300;
  for (int round = 0; round < kRepeats; ++round) {
    const auto start = Clock::now();
    body(round);
    best = std::min(best, seconds_since(start) * 1e6 / kRows);
  }
  return best;
}

std::vector<vaskor::engine::Message> messages(int round) {
  std::vector<vaskor::engine::Message> out;
  out.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    vaskor::engine::Message m;
    m.message_id = static_cast<std::uint64_t>(round) * kMessages + static_cast<std::uint64_t>(i);
    m.kind = vaskor::engine::MessageKind::Event;
    m.topic = "md.trades";
    m.priority = 1;
    m.timestamp = 1'700'000'000'000'000'000ull + m.message_id;
    m.correlation_id = m.message_id;
    m.reply_to = "replies";
    m.payload.assign(64, 0xab);
    out.push_back(std::move(m));
  }
  return out;
}

struct EventFigures {
  int batch_size = 0;
  double writer_per_s = 0, flush_per_s = 0;
  long writer_transactions = 0, flush_transactions = 0;  // of the last round
};

struct Figures {
  double floor_us = 0, raw_quote_us = 0, quote_us = 0, fill_us = 0;
  std::vector<EventFigures> events;
};

// Every round writes into an empty event_log, so no round inherits a larger table.
void truncate_events(PGconn* conn) { PQclear(PQexec(conn, "TRUNCATE event_log")); }

long transactions_in_events(PGconn* conn) {
  PGresult* result = PQexec(conn, "SELECT count(DISTINCT xmin::text) FROM event_log");
  const long count = PQresultStatus(result) == PGRES_TUPLES_OK ? std::atol(PQgetvalue(result, 0, 0)) : -1;
  PQclear(result);
  return count;
}

// Best of the repeats, in messages per second. Each round `prepare` runs untimed, then
// `body` is timed on a fresh round of messages.
double best_per_second(PGconn* conn, int first_round, const std::function<void()>& prepare,
                       const std::function<void(std::vector<vaskor::engine::Message>)>& body) {
  double best = 0;
  for (int round = 0; round < kRepeats; ++round) {
    auto batch = messages(first_round + round);
    truncate_events(conn);
    prepare();
    const auto start = Clock::now();
    body(std::move(batch));
    best = std::max(best, kMessages / seconds_since(start));
  }
  return best;
}

EventFigures measure_events(const std::string& url, PGconn* conn, int batch_size) {
  EventFigures f;
  f.batch_size = batch_size;
  // The writer end to end: a store with this batch_size, every message sent, then the store
  // closed, which returns once the last one is stored. The flush interval is longer than a
  // run, so every transaction holds batch_size messages.
  PostgresEventStoreConfig config;
  config.connection_string = url;
  config.batch_size = static_cast<std::uint64_t>(batch_size);
  config.flush_interval_ms = 600'000;
  std::unique_ptr<EventLogStore> store;
  auto open = [&] {
    auto created = EventLogStore::create(config);
    if (!created) {
      std::fprintf(stderr, "EventLogStore::create: %s\n", created.error().message.c_str());
      std::exit(1);
    }
    store = std::move(*created);
  };
  f.writer_per_s = best_per_second(conn, 0, open, [&](std::vector<vaskor::engine::Message> batch) {
    for (auto& m : batch) store->send(std::move(m));
    store.reset();
  });
  f.writer_transactions = transactions_in_events(conn);

  auto info = parse_conninfo(url);
  auto pool = ConnectionPool::create(std::move(*info), 1);
  f.flush_per_s = best_per_second(conn, kRepeats, [] {}, [&](std::vector<vaskor::engine::Message> all) {
    EventBatch batch;
    for (auto& m : all) {
      batch.messages.push_back(std::move(m));
      if (batch.messages.size() == static_cast<std::size_t>(batch_size))
        (void)flush_event_batch(**pool, batch, std::chrono::seconds(30));
    }
    (void)flush_event_batch(**pool, batch, std::chrono::seconds(30));
  });
  f.flush_transactions = transactions_in_events(conn);
  return f;
}

Figures measure(const std::string& url, const std::string& keyvalue) {
  Figures f;
  PGconn* conn = PQconnectdb(keyvalue.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "connect: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  PQclear(PQprepare(conn, "floor", "SELECT 1", 0, nullptr));
  f.floor_us = best_us_per_row([&](int) {
    for (int i = 0; i < kRows; ++i) PQclear(PQexecPrepared(conn, "floor", 0, nullptr, nullptr, nullptr, 1));
  });
  // The store's quote statement, prepared and run over libpq directly: the floor for that
  // statement, whose own work on the server the trivial one does not have.
  PQclear(PQprepare(conn, "quote",
                    "INSERT INTO quotes (time, venue, symbol, instrument_type, bid_price, bid_size, ask_price, "
                    "ask_size) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (time, venue, symbol) DO UPDATE "
                    "SET bid_price = EXCLUDED.bid_price, bid_size = EXCLUDED.bid_size, ask_price = "
                    "EXCLUDED.ask_price, ask_size = EXCLUDED.ask_size",
                    0, nullptr));
  f.raw_quote_us = best_us_per_row([&](int round) {
    for (int i = 0; i < kRows; ++i) {
      const std::time_t at = 1'900'000'000 + round * kRows + i;
      std::tm utc{};
      gmtime_r(&at, &utc);
      char time[32];
      std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S+00", &utc);
      const std::string bid = std::to_string(100.0 + i);
      const std::string ask = std::to_string(101.0 + i);
      const char* values[] = {time, "HYPERLIQUID", "BTC", "Perp", bid.c_str(), "1", ask.c_str(), "2"};
      PQclear(PQexecPrepared(conn, "quote", 8, values, nullptr, nullptr, 1));
    }
  });

  TimescaleConfig ts_config;
  ts_config.connection_string = url;
  auto writer = TimescaleWriter::create(ts_config);
  f.quote_us = best_us_per_row([&](int round) {
    for (int i = 0; i < kRows; ++i) {
      const std::int64_t us = (static_cast<std::int64_t>(round) * kRows + i) * 1'000'000 + 7;
      if (auto ok = writer->insert_quote({us, "HYPERLIQUID", "BTC", "Perp", 100.0 + i, 1.0, 101.0 + i, 2.0}); !ok)
        std::fprintf(stderr, "insert_quote: %s\n", ok.error().message.c_str());
    }
  });

  auto monitor = TradeMonitorStore::create(url, 4);
  f.fill_us = best_us_per_row([&](int round) {
    for (int i = 0; i < kRows; ++i) {
      const std::int64_t us = (static_cast<std::int64_t>(round) * kRows + i) * 1000 + 7;
      if (auto ok = monitor->record_fill({us, i, "BTC", "buy", 100.0, 0.5, 0.01, std::nullopt, false}); !ok)
        std::fprintf(stderr, "record_fill: %s\n", ok.error().message.c_str());
    }
  });

  for (int batch_size : kBatchSizes) f.events.push_back(measure_events(url, conn, batch_size));
  PQfinish(conn);
  return f;
}

void create_quotes(PGconn* conn) {
  PQclear(PQexec(conn,
                 "CREATE TABLE IF NOT EXISTS quotes (time TIMESTAMPTZ NOT NULL, venue TEXT NOT NULL, symbol TEXT "
                 "NOT NULL, instrument_type TEXT NOT NULL, bid_price DOUBLE PRECISION NOT NULL, bid_size DOUBLE "
                 "PRECISION NOT NULL, ask_price DOUBLE PRECISION NOT NULL, ask_size DOUBLE PRECISION NOT NULL, "
                 "PRIMARY KEY (time, venue, symbol))"));
  PQclear(PQexec(conn, kEventLogSchema));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    PGconn* conn = PQconnectdb(argv[1]);
    create_quotes(conn);
    PQfinish(conn);
    const Figures f = measure(argv[1], argv[1]);
    std::printf("floor_us %.2f\nraw_quote_us %.2f\ninsert_quote_us %.2f\nrecord_fill_us %.2f\n", f.floor_us,
                f.raw_quote_us, f.quote_us, f.fill_us);
    for (const EventFigures& e : f.events)
      std::printf("writer_per_s_%d %.0f\nwriter_transactions_%d %ld\nflush_per_s_%d %.0f\nflush_transactions_%d %ld\n",
                  e.batch_size, e.writer_per_s, e.batch_size, e.writer_transactions, e.batch_size, e.flush_per_s,
                  e.batch_size, e.flush_transactions);
    return 0;
  }
  vaskor::testing::PostgresServer server;
  const std::string db = server.create_database();
  PGconn* conn = PQconnectdb(server.keyvalue(db).c_str());
  create_quotes(conn);
  PQfinish(conn);
  const Figures f = measure(server.url(db), server.keyvalue(db));
  std::printf("store writes from C++, best of %d (server on 127.0.0.1, fsync off)\n", kRepeats);
  std::printf("  floor: libpq, prepared SELECT 1        %7.1f us a round trip\n", f.floor_us);
  std::printf("  the quote statement over libpq, prepared %7.1f us a row (x%.2f of the floor)\n", f.raw_quote_us,
              f.raw_quote_us / f.floor_us);
  std::printf("  TimescaleWriter::insert_quote          %7.1f us a row (x%.2f of the floor)\n", f.quote_us,
              f.quote_us / f.floor_us);
  std::printf("  TradeMonitorStore::record_fill         %7.1f us a row (x%.2f of the floor)\n", f.fill_us,
              f.fill_us / f.floor_us);
  std::printf("  event log, %d messages, one transaction per batch (messages/s; transactions of a run):\n", kMessages);
  std::printf("    %-10s %22s %26s\n", "batch size", "writer, end to end", "flush_event_batch alone");
  for (const EventFigures& e : f.events)
    std::printf("    %-10d %14.0f (%5ld) %18.0f (%5ld)\n", e.batch_size, e.writer_per_s, e.writer_transactions,
                e.flush_per_s, e.flush_transactions);
  return 0;
}
