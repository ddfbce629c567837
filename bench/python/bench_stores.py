"""Database writes through the stores against the PostgreSQL clients a Python user would pick,
measured in one run on one throwaway server (127.0.0.1, fsync off), so the figures measure
round trips and client work, not disk.

1. The event-log writer (messages/s, batches of 1000, each one transaction, in order) against
   the same rows written by psycopg 3 (pipelined executemany; COPY, text and binary) and
   asyncpg (executemany; copy_records_to_table). The writer is not reachable from Python, so
   its figure comes from store_writes_bench (built with the benchmarks) run against this
   server.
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

ROWS = 3000          # single-row calls per run
MESSAGES = 20_000    # event-log messages per run
BATCH = 1000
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


def best_per_second(body):
    best = 0.0
    for round_ in range(REPEATS):
        start = time.perf_counter()
        body(round_)
        best = max(best, MESSAGES / (time.perf_counter() - start))
    return best


def utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def event_rows(round_):
    base = 10_000_000 + round_ * MESSAGES
    return [(base + i, "event", "md.trades", 1, 1_700_000_000_000_000_000 + base + i, base + i, "replies",
             b"\xab" * 64) for i in range(MESSAGES)]


def batches(rows):
    return [rows[i:i + BATCH] for i in range(0, len(rows), BATCH)]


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

        def pipeline(round_):
            for batch in batches(event_rows(100 + round_)):
                with conn.transaction(), conn.pipeline(), conn.cursor() as cur:
                    cur.executemany(insert, batch)

        copy_sql = "COPY event_log ({}) FROM STDIN".format(", ".join(EVENT_COLUMNS))

        def copy(binary):
            def run(round_):
                for batch in batches(event_rows((300 if binary else 200) + round_)):
                    with conn.transaction(), conn.cursor() as cur:
                        with cur.copy(copy_sql + (" (FORMAT BINARY)" if binary else "")) as cp:
                            if binary:
                                cp.set_types(EVENT_TYPES)
                            for row in batch:
                                cp.write_row(row)
            return run

        f["pipeline"] = best_per_second(pipeline)
        f["copy_text"] = best_per_second(copy(False))
        f["copy_binary"] = best_per_second(copy(True))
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

        async def timed_messages(body):
            best = 0.0
            for round_ in range(REPEATS):
                rows = event_rows(round_)  # outside the timed part, as for every client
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
        async def executemany(rows):
            for batch in batches(rows):
                async with conn.transaction():
                    await conn.executemany(insert, batch)

        async def copy_records(rows):
            for batch in batches(rows):
                async with conn.transaction():
                    await conn.copy_records_to_table("event_log", records=batch, columns=EVENT_COLUMNS)

        f["executemany"] = await timed_messages(executemany)
        f["copy_records"] = await timed_messages(copy_records)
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
        print(f"1. event log, {MESSAGES} messages in batches of {BATCH}, one transaction each, in order")
        writer = native["writer_per_s"]
        print(f"  {'event-log writer (store, end to end)':<44} {writer:9.0f} messages/s")
        for label, other in [("psycopg pipeline (executemany)", pg["pipeline"]),
                             ("psycopg COPY, text", pg["copy_text"]),
                             ("psycopg COPY, binary", pg["copy_binary"]),
                             ("asyncpg executemany", apg["executemany"]),
                             ("asyncpg copy_records_to_table", apg["copy_records"])]:
            print(f"  {label:<44} {other:9.0f} messages/s   writer x{writer / other:5.2f}")

        floors = [("libpq (C)", native["floor_us"]), ("psycopg", pg["floor"]), ("asyncpg", apg["floor"])]
        print("2. one call from Python, microseconds a row (x = their time / ours, > 1: we are faster)")
        print("  floor, prepared SELECT 1 round trip: " + ", ".join(f"{n} {v:.1f}" for n, v in floors))
        print(f"  the quote statement itself, prepared over libpq from C: {native['raw_quote_us']:.1f} "
              f"(x{native['raw_quote_us'] / native['floor_us']:.2f} of the libpq floor: the server's insert and commit)")
        lowest = min(v for _, v in floors)
        for label, ours, native_us, key in [("TimescaleStore.insert_quote", ours_quote, native["insert_quote_us"],
                                             "quote"),
                                            ("TradeMonitor.record_fill", ours_fill, native["record_fill_us"], "fill")]:
            print(f"  {label:<30} {ours:6.1f} us (from C++ {native_us:5.1f})  "
                  f"psycopg {pg[key]:6.1f} (x{pg[key] / ours:4.2f})  asyncpg {apg[key]:6.1f} (x{apg[key] / ours:4.2f})  "
                  f"floor ratio: x{ours / lowest:4.2f} of the lowest, x{ours / pg['floor']:4.2f} of psycopg's")
    finally:
        server.destroy()


if __name__ == "__main__":
    main()
