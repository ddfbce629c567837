"""Database writes through the stores against the PostgreSQL clients a Python user would pick,
measured in one run on one throwaway server (127.0.0.1, fsync off), so the figures measure
round trips and client work, not disk.

1. The event-log writer (messages/s, in order) against the same rows written by psycopg 3
   (pipelined executemany; COPY, text and binary) and asyncpg (executemany;
   copy_records_to_table), at batch sizes N of 10, 100, 1000 and 10000: the writer's store has
   batch_size N and every peer commits every N rows, so each side makes the same transactions
   (counted after each run). Every round starts on an empty event_log. The writer is not
   reachable from Python, so its figure comes from store_writes_bench (built with the
   benchmarks) run against this server.
2. One TimescaleStore.insert_quote and one TradeMonitor.record_fill call against psycopg 3 and
   asyncpg sending the same statement row by row (autocommit, statements prepared as each
   client does by itself), and the floor: one round trip of a trivial prepared statement
   (SELECT 1) over libpq, psycopg and asyncpg, beside the quote statement itself prepared over
   libpq (what the server's insert and commit add to a round trip)."""

import asyncio
import datetime
import importlib.util
import os
import pathlib
import subprocess
import time

import asyncpg
import psycopg

import vaskor_core as vc
from harness import record

ROWS = 3000          # single-row calls per run
MESSAGES = 20_000    # event-log messages per run
BATCH_SIZES = (10, 100, 1000, 10_000)  # store_writes_bench uses the same
REPEATS = 5

_spec = importlib.util.spec_from_file_location(
    "vaskor_postgres_support",
    os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "tests", "support", "postgres.py"))
postgres = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(postgres)

QUOTE_SQL = ("INSERT INTO quotes (time, venue, symbol, instrument_type, bid_price, bid_size, ask_price, ask_size) "
             "VALUES ({}) ON CONFLICT (time, venue, symbol) DO UPDATE SET bid_price = EXCLUDED.bid_price, "
             "bid_size = EXCLUDED.bid_size, ask_price = EXCLUDED.ask_price, ask_size = EXCLUDED.ask_size")
FILL_SQL = ("INSERT INTO hl_fills (time, order_id, coin, side, price, size, fee, cloid, is_testnet) "
            "VALUES ({}) ON CONFLICT (time, order_id, coin) DO NOTHING")
EVENT_COLUMNS = ["message_id", "kind", "topic", "priority", "timestamp", "correlation_id", "reply_to", "payload"]
EVENT_SQL = "INSERT INTO event_log ({}) VALUES ({{}})".format(", ".join(EVENT_COLUMNS))
EVENT_TYPES = ["int8", "text", "text", "int4", "int8", "int8", "text", "bytea"]


def psycopg_sql(template, n):
    return template.format(", ".join(["%s"] * n))


def asyncpg_sql(template, n):
    return template.format(", ".join(f"${i}" for i in range(1, n + 1)))


def best_us_per_row(body, rows=ROWS):
    best = float("inf")
    for round_ in range(REPEATS):
        start = time.perf_counter()
        body(round_)
        best = min(best, (time.perf_counter() - start) / rows * 1e6)
    return best


def best_per_second(body, first_round, truncate):
    """body(rows) timed on a fresh round of rows, built beforehand, into an empty event_log."""
    best = 0.0
    for round_ in range(REPEATS):
        rows = event_rows(first_round + round_)
        truncate()
        start = time.perf_counter()
        body(rows)
        best = max(best, MESSAGES / (time.perf_counter() - start))
    return best


def check_transactions(label, n, count):
    if count != MESSAGES // n:
        raise SystemExit(f"{label} at batch size {n}: {count} transactions, expected {MESSAGES // n}")


def utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def event_rows(round_):
    base = 10_000_000 + round_ * MESSAGES
    return [(base + i, "event", "md.trades", 1, 1_700_000_000_000_000_000 + base + i, base + i, "replies",
             b"\xab" * 64) for i in range(MESSAGES)]


def batches(rows, n):
    return [rows[i:i + n] for i in range(0, len(rows), n)]


def native_figures(url):
    build = pathlib.Path(os.environ.get("VASKOR_BUILD", "build/dev"))
    exe = build / "bench" / "persistence" / "store_writes_bench"
    if not exe.exists():
        raise SystemExit(f"{exe} not built (configure with -DVASKOR_BUILD_BENCH=ON)")
    out = subprocess.run([str(exe), url], check=True, capture_output=True, text=True).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines() if line.strip())}


# ---- psycopg 3

def psycopg_figures(conninfo):
    f = {}
    with psycopg.connect(conninfo, autocommit=True) as conn:
        f["floor"] = best_us_per_row(lambda r: [conn.execute("SELECT 1", prepare=True) for _ in range(ROWS)])
        sql = psycopg_sql(QUOTE_SQL, 8)
        f["quote"] = best_us_per_row(lambda r: [
            conn.execute(sql, (utc(2_000_000_000 + r * ROWS + i), "HYPERLIQUID", "BTC", "Perp", 100.0 + i, 1.0,
                               101.0 + i, 2.0)) for i in range(ROWS)])
        sql = psycopg_sql(FILL_SQL, 9)
        f["fill"] = best_us_per_row(lambda r: [
            conn.execute(sql, (datetime.datetime.now(datetime.timezone.utc), i, "BTC", "buy", 100.0, 0.5, 0.01, None,
                               False)) for i in range(ROWS)])

        insert = psycopg_sql(EVENT_SQL, 8)
        copy_sql = "COPY event_log ({}) FROM STDIN".format(", ".join(EVENT_COLUMNS))

        def pipeline(n):
            def run(rows):
                for batch in batches(rows, n):
                    with conn.transaction(), conn.pipeline(), conn.cursor() as cur:
                        cur.executemany(insert, batch)
            return run

        def copy(binary):
            def writer(n):
                def run(rows):
                    for batch in batches(rows, n):
                        with conn.transaction(), conn.cursor() as cur:
                            with cur.copy(copy_sql + (" (FORMAT BINARY)" if binary else "")) as cp:
                                if binary:
                                    cp.set_types(EVENT_TYPES)
                                for row in batch:
                                    cp.write_row(row)
                return run
            return writer

        def truncate():
            conn.execute("TRUNCATE event_log")

        for key, make, first_round in [("pipeline", pipeline, 100), ("copy_text", copy(False), 200),
                                       ("copy_binary", copy(True), 300)]:
            for n in BATCH_SIZES:
                f[key, n] = best_per_second(make(n), first_round, truncate)
                check_transactions(key, n, conn.execute(
                    "SELECT count(DISTINCT xmin::text) FROM event_log").fetchone()[0])
    return f


# ---- asyncpg

async def asyncpg_figures_async(url):
    f = {}
    conn = await asyncpg.connect(url)
    try:
        async def timed_rows(body):
            best = float("inf")
            for round_ in range(REPEATS):
                start = time.perf_counter()
                await body(round_)
                best = min(best, (time.perf_counter() - start) / ROWS * 1e6)
            return best

        async def timed_messages(body, first_round):
            # As best_per_second: rows built and the table emptied outside the timed part.
            best = 0.0
            for round_ in range(REPEATS):
                rows = event_rows(first_round + round_)
                await conn.execute("TRUNCATE event_log")
                start = time.perf_counter()
                await body(rows)
                best = max(best, MESSAGES / (time.perf_counter() - start))
            return best

        floor = await conn.prepare("SELECT 1")

        async def floor_rows(_):
            for _ in range(ROWS):
                await floor.fetchval()

        f["floor"] = await timed_rows(floor_rows)
        quote = asyncpg_sql(QUOTE_SQL, 8)

        async def quotes(r):
            for i in range(ROWS):
                await conn.execute(quote, utc(2_100_000_000 + r * ROWS + i), "HYPERLIQUID", "BTC", "Perp", 100.0 + i,
                                   1.0, 101.0 + i, 2.0)

        f["quote"] = await timed_rows(quotes)
        fill = asyncpg_sql(FILL_SQL, 9)

        async def fills(_):
            for i in range(ROWS):
                await conn.execute(fill, datetime.datetime.now(datetime.timezone.utc), i, "BTC", "buy", 100.0, 0.5,
                                   0.01, None, False)

        f["fill"] = await timed_rows(fills)
        insert = asyncpg_sql(EVENT_SQL, 8)

        def executemany(n):
            async def run(rows):
                for batch in batches(rows, n):
                    async with conn.transaction():
                        await conn.executemany(insert, batch)
            return run

        def copy_records(n):
            async def run(rows):
                for batch in batches(rows, n):
                    async with conn.transaction():
                        await conn.copy_records_to_table("event_log", records=batch, columns=EVENT_COLUMNS)
            return run

        for key, make, first_round in [("executemany", executemany, 400), ("copy_records", copy_records, 500)]:
            for n in BATCH_SIZES:
                f[key, n] = await timed_messages(make(n), first_round)
                check_transactions(key, n, await conn.fetchval("SELECT count(DISTINCT xmin::text) FROM event_log"))
    finally:
        await conn.close()
    return f


def main():
    server = postgres.PostgresServer()
    server.start()
    try:
        db = server.create_database()
        url = server.url(db)
        vc.TradeMonitor(url)  # hl_fills
        native = native_figures(url)  # also creates quotes and event_log
        store = vc.TimescaleStore(vc.TimescaleConfig(url))
        ours_quote = best_us_per_row(lambda r: [store.insert_quote(1_000_000_000 + r * ROWS + i, "HYPERLIQUID", "BTC",
                                                                   "Perp", 100.0 + i, 1.0, 101.0 + i, 2.0)
                                                for i in range(ROWS)])
        monitor = vc.TradeMonitor(url)
        ours_fill = best_us_per_row(lambda r: [monitor.record_fill(i, "BTC", "buy", 100.0, 0.5, 0.01)
                                               for i in range(ROWS)])
        pg = psycopg_figures(server.keyvalue(db))
        apg = asyncio.run(asyncpg_figures_async(url))

        print(f"store writes, one run, one server on 127.0.0.1 (fsync off), best of {REPEATS}")
        print(f"1. event log, {MESSAGES} messages in order, one transaction every N (messages/s; "
              f"x = writer / best peer, > 1: the writer is faster)")
        peers = [("psycopg pipeline", pg, "pipeline"), ("psycopg COPY text", pg, "copy_text"),
                 ("psycopg COPY binary", pg, "copy_binary"), ("asyncpg executemany", apg, "executemany"),
                 ("asyncpg copy_records", apg, "copy_records")]
        print(f"  {'N':>6} {'writer':>9} " + " ".join(f"{label:>20}" for label, _, _ in peers) + "   writer x best")
        for n in BATCH_SIZES:
            writer = native[f"writer_per_s_{n}"]
            check_transactions("writer", n, int(native[f"writer_transactions_{n}"]))
            best = max(figures[key, n] for _, figures, key in peers)
            print(f"  {n:>6} {writer:9.0f} " + " ".join(f"{figures[key, n]:20.0f}" for _, figures, key in peers)
                  + f"   x{writer / best:5.2f}")
            record("stores", f"event log, commit every {n}", "best of psycopg and asyncpg", writer / best)

        floors = [("libpq (C)", native["floor_us"]), ("psycopg", pg["floor"]), ("asyncpg", apg["floor"])]
        print("2. one call from Python, microseconds a row (x = their time / ours, > 1: we are faster)")
        print("  floor, prepared SELECT 1 round trip: " + ", ".join(f"{n} {v:.1f}" for n, v in floors))
        print(f"  the quote statement itself, prepared over libpq from C: {native['raw_quote_us']:.1f} "
              f"(x{native['raw_quote_us'] / native['floor_us']:.2f} of the libpq floor: the server's insert and commit)")
        lowest = min(v for _, v in floors)
        for label, ours, native_us, key in [("TimescaleStore.insert_quote", ours_quote, native["insert_quote_us"],
                                             "quote"),
                                            ("TradeMonitor.record_fill", ours_fill, native["record_fill_us"], "fill")]:
            record("stores", label, "psycopg", pg[key] / ours)
            record("stores", label, "asyncpg", apg[key] / ours)
            print(f"  {label:<30} {ours:6.1f} us (from C++ {native_us:5.1f})  "
                  f"psycopg {pg[key]:6.1f} (x{pg[key] / ours:4.2f})  asyncpg {apg[key]:6.1f} (x{apg[key] / ours:4.2f})  "
                  f"floor ratio: x{ours / lowest:4.2f} of the lowest, x{ours / pg['floor']:4.2f} of psycopg's")
    finally:
        server.destroy()


if __name__ == "__main__":
    main()
