"""HyperliquidL2BookStream: the worker thread a stream starts and ends, the handle's fields
and waits, its binding to the thread that made it, and a clean exit with live streams.
Streams talk to a scripted WebSocket server (tests/support/ws_book_server.py) run as a
separate process; the worker's connection handling is tested in C++."""

import gc
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

import pytest

from endpoints import require_settable_endpoints

TYPE_PATH = "vaskor_core::adapters::PyHyperliquidL2BookStream"
SERVER = pathlib.Path(__file__).resolve().parents[1] / "support" / "ws_book_server.py"


class BookServer:
    """The scripted server in its own process; it ends when its stdin closes."""

    def __init__(self, *args):
        self.certs = tempfile.TemporaryDirectory()
        tls = ["--tls", self.certs.name] if "--plain" not in args else []
        args = [a for a in args if a != "--plain"]
        self.process = subprocess.Popen([sys.executable, str(SERVER), *tls, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.ca = self.process.stdout.readline().split()[1] if tls else None
        self.url = f"{'wss' if tls else 'ws'}://127.0.0.1:{self.port}/ws"

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.certs.cleanup()


def refused_url():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"ws://127.0.0.1:{s.getsockname()[1]}/ws"


@pytest.fixture(scope="module")
def server():
    require_settable_endpoints()
    book_server = BookServer("--mode", "hold")
    # Workers read the trusted certificates when they connect.
    saved = os.environ.get("SSL_CERT_FILE")
    os.environ["SSL_CERT_FILE"] = book_server.ca
    yield book_server
    if saved is None:
        del os.environ["SSL_CERT_FILE"]
    else:
        os.environ["SSL_CERT_FILE"] = saved
    book_server.close()


def make_client(vc, url, testnet=False):
    """A client pointed at `url`: the endpoint is read when the client is made."""
    require_settable_endpoints()
    saved = os.environ.get("VASKOR_HL_WS_URL")
    os.environ["VASKOR_HL_WS_URL"] = url
    try:
        return vc.HyperliquidClient(testnet=testnet)
    finally:
        if saved is None:
            del os.environ["VASKOR_HL_WS_URL"]
        else:
            os.environ["VASKOR_HL_WS_URL"] = saved


@pytest.fixture(scope="module")
def client(vc, server):
    return make_client(vc, server.url)


def thread_names():
    names = []
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as comm:
                names.append(comm.read().strip())
        except (FileNotFoundError, ProcessLookupError):  # the thread ended meanwhile
            pass
    return names


def resources():
    return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd"))


def settled_resources(quiet=0.3, seconds=10.0):
    """The counts once none has changed for `quiet` seconds: the workers of streams that earlier
    tests dropped end in their own time, and must not be counted as this test's."""
    deadline = time.monotonic() + seconds
    counts, since = resources(), time.monotonic()
    while time.monotonic() - since < quiet and time.monotonic() < deadline:
        time.sleep(0.01)
        if resources() != counts:
            counts, since = resources(), time.monotonic()
    return counts


def wait_for(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def test_stream_fields_follow_the_call(vc, client, server):
    stream = client.stream_l2_book("BTC")
    assert type(stream) is vc.HyperliquidL2BookStream
    assert stream.coin == "BTC"
    assert stream.is_testnet is False
    testnet = make_client(vc, server.url, testnet=True).stream_l2_book("ETH")
    assert testnet.is_testnet is True
    with pytest.raises(AttributeError):
        stream.coin = "ETH"


def test_a_book_from_the_server_reaches_next_update(vc, client):
    stream = client.stream_l2_book("BTC")
    update = stream.next_update(timeout_ms=10_000)
    assert type(update) is vc.HyperliquidL2BookUpdate
    assert (update.coin, update.best_bid, update.best_ask, update.mid_price) == ("BTC", 67000.0, 67000.5, 67000.25)
    assert len(update.bids) == len(update.asks) == 20
    # The server sends one book: then each call waits out its time-out.
    for timeout in (0, 200):
        started = time.monotonic()
        assert stream.next_update(timeout_ms=timeout) is None
        elapsed = time.monotonic() - started
        assert timeout / 1000 - 0.02 <= elapsed < timeout / 1000 + 0.5
    started = time.monotonic()
    assert stream.next_update() is None  # the default waits up to a second
    assert time.monotonic() - started >= 0.98


def test_next_update_argument_errors(client):
    stream = client.stream_l2_book("BTC")
    with pytest.raises(OverflowError):
        stream.next_update(-1)
    with pytest.raises(OverflowError):
        stream.next_update(2**64)
    with pytest.raises(TypeError, match=r"^argument 'timeout_ms': "):
        stream.next_update(None)
    with pytest.raises(TypeError, match=r"^argument 'timeout_ms': "):
        stream.next_update("10")
    with pytest.raises(TypeError):
        stream.next_update(1, 2)
    with pytest.raises(TypeError, match=r"^argument 'coin': "):
        client.stream_l2_book(None)


def test_each_stream_runs_a_named_worker_that_ends_with_its_handle(client):
    # The system keeps 15 bytes of a thread name.
    for coin, name in [("X", "vaskor-hl-l2-X"), ("", "vaskor-hl-l2-"), ("LONGCOIN", "vaskor-hl-l2-LO")]:
        before = thread_names().count(name)
        first = client.stream_l2_book(coin)
        second = client.stream_l2_book(coin)
        # Each worker names its thread first thing; its resolver thread takes the name too.
        assert wait_for(lambda: thread_names().count(name) >= before + 2), coin
        del first, second
        assert wait_for(lambda: thread_names().count(name) == before), coin


@pytest.mark.parametrize("where", ["live server", "refused port"])
def test_dropped_streams_leave_no_thread_or_descriptor(vc, server, where):
    live = where == "live server"
    client = make_client(vc, server.url if live else refused_url())
    gc.collect()
    baseline = settled_resources()
    streams = [client.stream_l2_book("BTC") for _ in range(20)]
    if live:  # every worker connected, TLS and all, and delivered its book
        assert all(type(s.next_update(10_000)) is vc.HyperliquidL2BookUpdate for s in streams)
    else:
        time.sleep(0.3)  # every worker failed its first attempt and waits to retry
    threads, fds = resources()
    assert threads >= baseline[0] + 20 and (fds > baseline[1] or not live)
    del streams
    assert wait_for(lambda: resources() == baseline), (resources(), baseline)


def test_a_coin_with_nul_cannot_name_a_thread(client):
    before = len(thread_names())
    with pytest.raises(RuntimeError) as raised:
        client.stream_l2_book("B\x00C")
    assert str(raised.value) == ("Failed to spawn L2 book stream thread for B\x00C: "
                                 "thread name may not contain interior null bytes")
    assert len(thread_names()) == before


def test_the_handle_serves_only_its_own_thread(client):
    stream = client.stream_l2_book("BTC")
    errors = []

    def use():
        for action in (lambda: stream.next_update(0), lambda: stream.coin, lambda: stream.is_testnet):
            try:
                action()
            except RuntimeError as error:
                errors.append(str(error))

    worker = threading.Thread(target=use)
    worker.start()
    worker.join()
    assert errors == [f"{TYPE_PATH} is unsendable, but sent to another thread"] * 3
    # Still fine on its own thread.
    assert stream.coin == "BTC"


def test_dropping_the_handle_on_another_thread_reports_it_and_ends_the_worker(client, monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(report))
    before = thread_names().count("vaskor-hl-l2-DR")
    holder = [client.stream_l2_book("DROP")]
    assert wait_for(lambda: thread_names().count("vaskor-hl-l2-DR") > before)

    def drop():
        holder.clear()

    worker = threading.Thread(target=drop)
    worker.start()
    worker.join()
    assert len(reports) == 1
    assert type(reports[0].exc_value) is RuntimeError
    assert str(reports[0].exc_value) == f"{TYPE_PATH} is unsendable, but is being dropped on another thread"
    assert reports[0].object is None
    assert wait_for(lambda: thread_names().count("vaskor-hl-l2-DR") == before)


def test_dropping_the_handle_on_its_thread_is_silent(client, monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(report))
    stream = client.stream_l2_book("BTC")
    del stream
    gc.collect()
    assert reports == []


EXIT_WITH_A_LIVE_STREAM = textwrap.dedent("""
    import sys
    import vaskor_core as v
    stream = v.HyperliquidClient().stream_l2_book("BTC")
    others = [v.HyperliquidClient().stream_l2_book("ETH") for _ in range(3)]
    if sys.argv[1] == "live":
        assert stream.next_update(10_000) is not None  # connected and reading
""")


@pytest.mark.parametrize("where", ["live server", "refused port"])
def test_a_process_exits_cleanly_with_live_streams(server, where):
    live = where == "live server"
    env = dict(os.environ, VASKOR_HL_WS_URL=server.url if live else refused_url(), SSL_CERT_FILE=server.ca)
    children = [subprocess.Popen([sys.executable, "-c", EXIT_WITH_A_LIVE_STREAM, "live" if live else "refused"],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(10)]
    outcomes = [(child.wait(timeout=60), child.stderr.read()) for child in children]
    for child in children:
        child.stdout.close()
        child.stderr.close()
    assert outcomes == [(0, "")] * 10

