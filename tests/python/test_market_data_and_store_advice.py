"""The advice of the market-data, stores, execution, risk and troubleshooting pages, tried on
what a trader meets: a reply lost after the statement went out, two rows that share a key, a
server that holds a lock or wants encryption, a feed read late or after it stopped, a stream
left running, values at a boundary. Each recipe is taken from its page as written."""

import math
import os
import shutil
import subprocess
import sys
import textwrap
import time

import pytest

from conftest_pg import postgres_support
from endpoints import require_settable_endpoints
from manual_recipes import definitions
from test_manual_examples import ROOT

SUPPORT = ROOT / "tests" / "support"


# ---- stores: a reply lost after the statement reached the server

CUTTING_PROXY = textwrap.dedent("""
    # A TCP proxy to 127.0.0.1:PORT that prints its own port. After "cut" on stdin (answered
    # "ok"), the next reply from the server is dropped and that connection closed: the
    # request has gone through, its answer never comes back.
    import select, socket, sys, threading
    cut = threading.Event()
    listener = socket.create_server(("127.0.0.1", 0))
    print(listener.getsockname()[1], flush=True)

    def pipe(client):
        server = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
        with client, server:
            while True:
                for source in select.select([client, server], [], [])[0]:
                    data = source.recv(65536)
                    if not data or source is server and cut.is_set():
                        cut.clear()
                        return
                    (server if source is client else client).sendall(data)

    def accept():
        while True:
            threading.Thread(target=pipe, args=(listener.accept()[0],), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for line in sys.stdin:
        cut.set()
        print("ok", flush=True)
""")


@pytest.fixture
def cut_store(vc, pg_server, pg_db, tmp_path):
    """A store whose connection goes through a proxy that can lose the next reply."""
    script = tmp_path / "cutting_proxy.py"
    script.write_text(CUTTING_PROXY)
    proxy = subprocess.Popen([sys.executable, str(script), str(pg_server.port)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    port = int(proxy.stdout.readline())
    store = vc.TimescaleStore(vc.TimescaleConfig(f"postgresql://postgres@127.0.0.1:{port}/{pg_db}"))

    def lose_next_reply():
        proxy.stdin.write("cut\n")
        proxy.stdin.flush()
        assert proxy.stdout.readline() == "ok\n"

    yield store, lose_next_reply, lambda sql: pg_server.psql(sql, pg_db)
    proxy.stdin.close()
    proxy.wait(timeout=10)


T0 = 1_700_000_000

INSERTS = {
    "quote": ("quotes", "bid_price, ask_price", [["1", "3"]],
              lambda store, t: store.insert_quote(t, "HYPERLIQUID", "BTC", "Perp", 1.0, 2.0, 3.0, 4.0)),
    "trade": ("trades", "trade_id, price", [["912345", "67000.5"]],
              lambda store, t: store.insert_trade(t, "HYPERLIQUID", "BTC", "Perp", "buy", 67000.5, 0.25,
                                                  trade_id="912345")),
    "candle": ("market_ticks", "high, volume", [["2", "10"]],
               lambda store, t: store.insert_candle(t, "HYPERLIQUID", "BTC", "Perp", 1.0, 2.0, 0.5, 1.5, 10.0)),
    "funding rate": ("funding_rates", "rate", [["0.0001"]],
                     lambda store, t: store.insert_funding_rate(t, "HYPERLIQUID", "BTC", 0.0001)),
}


@pytest.mark.parametrize("what", INSERTS)
def test_an_insert_whose_reply_was_lost_is_stored_and_its_retry_adds_no_row(cut_store, what):
    store, lose_next_reply, psql = cut_store
    table, columns, values, insert = INSERTS[what]
    insert(store, T0 - 60)  # prepares the statement on the proxied connection
    lose_next_reply()
    with pytest.raises(RuntimeError, match=f"^Failed to insert {what}: server closed the connection unexpectedly"):
        insert(store, T0)
    stored = f"SELECT {columns} FROM {table} WHERE time = to_timestamp({T0})"
    assert psql(stored) == values  # written although the call raised
    insert(store, T0)  # the retry the stores guide advises
    assert psql(stored) == values
    assert psql(f"SELECT count(*) FROM {table}") == [["2"]]


def test_a_trade_id_made_per_attempt_stores_a_retried_trade_twice(cut_store):
    store, lose_next_reply, psql = cut_store
    attempts = iter(range(1, 10))

    def insert():
        store.insert_trade(T0, "HYPERLIQUID", "BTC", "Perp", "buy", 67000.5, 0.25, trade_id=f"attempt-{next(attempts)}")

    insert()
    lose_next_reply()
    with pytest.raises(RuntimeError):
        insert()
    insert()
    assert psql("SELECT trade_id FROM trades ORDER BY trade_id") == [["attempt-1"], ["attempt-2"], ["attempt-3"]]


# ---- stores: rows that share a key


def test_candles_of_two_intervals_share_a_row_unless_the_type_names_the_interval(vc, pg_server, pg_url, pg_db):
    store = vc.TimescaleStore(vc.TimescaleConfig(pg_url))
    hour = T0 - T0 % 3600
    for instrument_type in ("Perp", "Perp 1h"):
        store.insert_candle(hour, "HYPERLIQUID", "BTC", instrument_type, 100.0, 110.0, 90.0, 105.0, 500.0)
    for instrument_type in ("Perp", "Perp 1m"):
        store.insert_candle(hour, "HYPERLIQUID", "BTC", instrument_type, 100.0, 101.0, 99.0, 100.5, 8.0)
    assert pg_server.psql("SELECT instrument_type, high, volume FROM market_ticks ORDER BY instrument_type",
                          pg_db) == [["Perp", "101", "8"], ["Perp 1h", "110", "500"], ["Perp 1m", "101", "8"]]
    # Quotes are keyed without the instrument type: a spot quote takes over the perpetual's row.
    store.insert_quote(T0, "HYPERLIQUID", "PURR", "Perp", 0.20, 1.0, 0.21, 1.0)
    store.insert_quote(T0, "HYPERLIQUID", "PURR", "Spot", 0.25, 9.0, 0.26, 9.0)
    assert pg_server.psql("SELECT instrument_type, bid_price, bid_size FROM quotes", pg_db) == [["Perp", "0.25", "9"]]


# ---- stores: bounding a call


def test_a_statement_time_out_in_the_string_bounds_an_insert_that_waits_on_a_lock(vc, pg_server, pg_url, pg_db):
    vc.TimescaleStore(vc.TimescaleConfig(pg_url))  # sets the database up, with no time-out
    bounded = [pg_server.keyvalue(pg_db) + " options='-c statement_timeout=300'",
               pg_server.url(pg_db) + "?options=-c%20statement_timeout%3D300"]
    stores = [vc.TimescaleStore(vc.TimescaleConfig(text)) for text in bounded]
    locker = subprocess.Popen([os.path.join(pg_server.bindir, "psql"), "-X", "-q", "-h", "127.0.0.1", "-p",
                               str(pg_server.port), "-U", "postgres", "-d", pg_db, "-c",
                               "BEGIN; LOCK TABLE quotes; SELECT pg_sleep(1.5); COMMIT;"],
                              env=postgres_support._clean_env(), stdout=subprocess.DEVNULL)
    assert pg_server.wait_until(lambda: pg_server.scalar(
        "SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND relation = 'quotes'::regclass",
        pg_db) == "1")
    for store in stores:
        started = time.monotonic()
        with pytest.raises(RuntimeError, match="^Failed to insert quote: ERROR: canceling statement due to "
                                               "statement timeout$"):
            store.insert_quote(T0, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
        assert time.monotonic() - started < 1.0  # not the whole 1.5 s of the lock
    locker.wait(timeout=30)
    for store in stores:
        store.insert_quote(T0, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
    assert pg_server.psql("SELECT count(*) FROM quotes", pg_db) == [["1"]]


@pytest.fixture
def encrypted_only_server(tmp_path):
    """A server that admits TCP connections only over TLS (hostssl)."""
    server = postgres_support.PostgresServer(preload_timescaledb=False)
    try:
        server.init()
        key, cert = (os.path.join(server.datadir, name) for name in ("server.key", "server.crt"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                       check=True, capture_output=True)
        with open(os.path.join(server.datadir, "pg_hba.conf"), "w") as hba:
            hba.write("local all all trust\nhostssl all all 127.0.0.1/32 trust\n")
        os.chmod(key, 0o600)
        if server.as_root:
            for path in (key, cert, os.path.join(server.datadir, "pg_hba.conf")):
                shutil.chown(path, user="postgres", group="postgres")
        server._add_settings({"ssl": "on"})
        server.start()
        yield server
    finally:
        server.destroy()


def test_a_server_that_wants_encryption_admits_psql_and_refuses_the_store(vc, encrypted_only_server):
    server = encrypted_only_server
    text = server.keyvalue()
    with pytest.raises(RuntimeError) as refusal:
        vc.TimescaleStore(vc.TimescaleConfig(text))
    assert str(refusal.value) == (
        'Failed to connect to TimescaleDB: could not open a new connection: connection to server at "127.0.0.1", '
        f'port {server.port} failed: FATAL: no pg_hba.conf entry for host "127.0.0.1", user "postgres", '
        'database "postgres", no encryption')

    def psql(connection_string):
        return subprocess.run(["env", "-i", f"PATH={os.environ['PATH']}", os.path.join(server.bindir, "psql"),
                               connection_string, "-Atc", "SELECT 1"], capture_output=True, text=True).returncode

    assert psql(text + " passfile=/nonexistent") == 0
    # The troubleshooting page's trial, which sees what the store sees.
    assert psql(text + " passfile=/nonexistent sslmode=disable gssencmode=disable") != 0


# ---- streams: books read late, a feed that stopped, a stream left running

class Feed:
    """A book feed in its own process (a stream holds the interpreter lock while it waits),
    stamping books in the exchange's milliseconds, `age_ms` in the past."""

    def __init__(self, age_ms, *args):
        self.process = subprocess.Popen([sys.executable, str(SUPPORT / "ws_book_server.py"), "--age-ms", str(age_ms),
                                         *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = f"ws://127.0.0.1:{int(self.process.stdout.readline().split()[1])}/ws"

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)


@pytest.fixture
def feed(monkeypatch):
    require_settable_endpoints()
    started = []

    def start(age_ms, *args):
        started.append(Feed(age_ms, *args))
        monkeypatch.setenv("VASKOR_HL_WS_URL", started[-1].url)
        return started[-1]

    yield start
    for each in started:
        each.stop()


class Drained(Exception):
    pass


class UntilQuiet:
    """A stream that ends the reading loop once nothing has come, after its first book, for two
    waits in a row."""

    def __init__(self, stream):
        self.stream, self.started, self.quiet = stream, False, 0

    def next_update(self, timeout_ms=1000):
        update = self.stream.next_update(timeout_ms=min(timeout_ms, 500) if self.started else timeout_ms)
        self.started = self.started or update is not None
        self.quiet = 0 if update is not None else self.quiet + 1
        if self.quiet == 2:
            raise Drained
        return update


@pytest.mark.parametrize("age_ms", [0, 60_000])
def test_follow_acts_on_the_newest_book_only_when_it_is_fresh(vc, feed, age_ms):
    follow = definitions("docs/guides/market-data.md", "fresh", "follow")["follow"]
    feed(age_ms, "--mode", "blast", "--count", "50")
    stream = vc.HyperliquidClient().stream_l2_book("BTC")
    time.sleep(1.0)  # the books queue while Python is busy elsewhere
    seen = []
    with pytest.raises(Drained):
        follow(UntilQuiet(stream), seen.append, books=50)
    if age_ms:
        assert seen == []  # a minute old: none is acted on
    else:
        assert 0 < len(seen) < 50  # the newest of each burst


def test_queued_books_outlive_their_feed_and_a_failing_stream_connects_once_mended(vc, feed, tmp_path,
                                                                                   monkeypatch):
    # A feed that stopped: the books it sent first still come out, one per call.
    stopped = feed(0, "--mode", "blast", "--count", "3")
    stream = vc.HyperliquidClient().stream_l2_book("BTC")
    assert stream.next_update(timeout_ms=10_000) is not None
    stopped.stop()
    time.sleep(0.5)
    assert [stream.next_update(timeout_ms=0) is not None for _ in range(3)] == [True, True, False]
    # A stream that could not verify the feed keeps trying, and connects once trusted.
    certificates = tmp_path / "certificates"
    certificates.mkdir()
    tls = subprocess.Popen([sys.executable, str(SUPPORT / "ws_book_server.py"), "--tls", str(certificates),
                            "--mode", "blast", "--count", "3"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           text=True)
    try:
        port = int(tls.stdout.readline().split()[1])
        ca = tls.stdout.readline().split()[1]
        monkeypatch.setenv("VASKOR_HL_WS_URL", f"wss://127.0.0.1:{port}/ws")
        monkeypatch.delenv("SSL_CERT_DIR", raising=False)
        monkeypatch.setenv("SSL_CERT_FILE", str(tmp_path / "nothing.pem"))
        untrusted = vc.HyperliquidClient().stream_l2_book("BTC")
        assert untrusted.next_update(timeout_ms=1_500) is None
        monkeypatch.setenv("SSL_CERT_FILE", ca)
        assert untrusted.next_update(timeout_ms=10_000) is not None  # unread, they would pile up
    finally:
        tls.stdin.close()
        tls.wait(timeout=10)


# ---- execution and risk recipes at their boundaries


def test_the_twap_schedule_never_adds_up_to_more_than_the_total(vc, btc):
    schedule = definitions("docs/guides/execution.md", "schedule")["schedule"]
    twap = vc.TwapParams(btc, vc.OrderSide.Buy, 1.0, duration_secs=600)
    for decimals in (0, 2, 5):
        lot = 10**-decimals
        for total in (lot, 3 * lot, 0.29, 0.7, 1.0, 2.5, 0.123456789, 7.0):
            for slices in (1, 3, 4, 7, 10, 1000):
                twap.total_quantity, twap.num_slices = total, slices
                planned = schedule(twap, 0, decimals)
                lots = sum(round(size / lot) for _, size in planned)
                assert lots * lot <= total + 1e-12 and (total - lots * lot) < lot - 1e-12, (decimals, total, slices)
                assert all(size >= lot * (1 - 1e-9) for _, size in planned)
                assert [at for at, _ in planned] == sorted(at for at, _ in planned)
                assert all(0 <= at < 600 * 10**9 for at, _ in planned)
    for total, slices in ((0.0, 4), (-1.0, 4), (math.nan, 4), (1.0, 0)):
        twap.total_quantity, twap.num_slices = total, slices
        with pytest.raises(ValueError, match="^nothing to schedule"):
            schedule(twap, 0, 5)


def test_the_value_at_risk_recipe_refuses_a_nan_wherever_it_lies(vc):
    tail_return = definitions("docs/guides/risk-and-portfolio.md", "tail_return")["tail_return"]
    returns = [0.012, -0.004, 0.007, -0.021, 0.003, -0.009, 0.015, -0.013, 0.001, -0.006,
               0.008, -0.017, 0.004, 0.010, -0.002, -0.025, 0.006, 0.002, -0.011, 0.009]
    config = vc.VarConfig(lookback_days=20)
    assert tail_return(returns, config) == -0.021
    for position in range(20):
        for bad in (math.nan, math.inf):
            broken = returns[:position] + [bad] + returns[position + 1:]
            with pytest.raises(ValueError, match="^a return is not a finite number$"):
                tail_return(broken, config)
    for lookback, level in ((21, 0.95), (0, 0.95), (20, 0.05), (20, 1.5), (20, math.nan)):
        with pytest.raises(ValueError):
            tail_return(returns, vc.VarConfig(confidence_level=level, lookback_days=lookback))
