"""Database writes through the Python store classes, against a baseline measured in the same
run: the same rows sent by `psql` as one INSERT statement each (autocommit), read from a
script file by a single psql process. The server is a throwaway one on 127.0.0.1 (fsync
off), started here; the figures measure round trips and client work, not disk."""

import importlib.util
import os
import subprocess
import tempfile
import time

import vaskor_core as vc

ROWS = 3000
REPEATS = 3

_spec = importlib.util.spec_from_file_location(
    "vaskor_postgres_support",
    os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "tests", "support", "postgres.py"))
postgres = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(postgres)


def best_rows_per_second(body):
    best = 0.0
    for round_ in range(REPEATS):
        start = time.perf_counter()
        body(round_)
        best = max(best, ROWS / (time.perf_counter() - start))
    return best


def psql_rows_per_second(server, db, statement_of):
    # The script is written outside the timed part: time only psql itself.
    scripts = []
    for round_ in range(REPEATS):
        f = tempfile.NamedTemporaryFile("w", suffix=".sql", delete=False)
        f.write("".join(statement_of(round_, i) + ";\n" for i in range(ROWS)))
        f.close()
        scripts.append(f.name)
    best = 0.0
    try:
        for path in scripts:
            start = time.perf_counter()
            subprocess.run([os.path.join(server.bindir, "psql"), "-X", "-q", "-h", "127.0.0.1", "-p",
                            str(server.port), "-U", "postgres", "-d", db, "-f", path],
                           check=True, capture_output=True)
            best = max(best, ROWS / (time.perf_counter() - start))
    finally:
        for path in scripts:
            os.unlink(path)
    return best


def report(label, ours, baseline):
    print(f"  {label:<40} {ours:9.0f} rows/s | psql, one INSERT each: {baseline:9.0f} rows/s (x{ours / baseline:5.2f})")


def main():
    server = postgres.PostgresServer()
    server.start()
    try:
        db = server.create_database()
        print(f"store writes from Python, {ROWS} rows per run, best of {REPEATS}")

        store = vc.TimescaleStore(vc.TimescaleConfig(server.url(db)))
        server.psql("CREATE TABLE IF NOT EXISTS quotes (time TIMESTAMPTZ NOT NULL, venue TEXT NOT NULL, "
                    "symbol TEXT NOT NULL, instrument_type TEXT NOT NULL, bid_price DOUBLE PRECISION NOT NULL, "
                    "bid_size DOUBLE PRECISION NOT NULL, ask_price DOUBLE PRECISION NOT NULL, "
                    "ask_size DOUBLE PRECISION NOT NULL, PRIMARY KEY (time, venue, symbol))", db)
        ours = best_rows_per_second(lambda r: [store.insert_quote(r * ROWS + i, "HYPERLIQUID", "BTC", "Perp",
                                                                  100.0 + i, 1.0, 101.0 + i, 2.0)
                                               for i in range(ROWS)])
        server.psql("TRUNCATE quotes", db)
        baseline = psql_rows_per_second(server, db, lambda r, i: (
            "INSERT INTO quotes VALUES (to_timestamp(%d), 'HYPERLIQUID', 'BTC', 'Perp', %r, 1.0, %r, 2.0) "
            "ON CONFLICT (time, venue, symbol) DO UPDATE SET bid_price = EXCLUDED.bid_price, "
            "bid_size = EXCLUDED.bid_size, ask_price = EXCLUDED.ask_price, ask_size = EXCLUDED.ask_size"
            % (r * ROWS + i, 100.0 + i, 101.0 + i)))
        report("TimescaleStore.insert_quote", ours, baseline)

        monitor = vc.TradeMonitor(server.url(db))
        ours = best_rows_per_second(lambda r: [monitor.record_fill(i, "BTC", "buy", 100.0, 0.5, 0.01)
                                               for i in range(ROWS)])
        baseline = psql_rows_per_second(server, db, lambda r, i: (
            "INSERT INTO hl_fills VALUES (clock_timestamp(), %d, 'BTC', 'buy', 100.0, 0.5, 0.01, NULL, false) "
            "ON CONFLICT (time, order_id, coin) DO NOTHING" % i))
        report("TradeMonitor.record_fill", ours, baseline)
    finally:
        server.destroy()


if __name__ == "__main__":
    main()
