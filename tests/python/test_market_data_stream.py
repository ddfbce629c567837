"""HyperliquidL2BookStream: the worker thread a stream starts, the handle's fields and
waits, and its binding to the thread that made it. The worker's connections are tested
in C++; here nothing depends on what the network delivers."""

import gc
import os
import sys
import threading
import time

import pytest

TYPE_PATH = "vaskor_core::adapters::PyHyperliquidL2BookStream"


def thread_names():
    names = []
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/comm") as comm:
                names.append(comm.read().strip())
        except FileNotFoundError:
            pass
    return names


def wait_for(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


@pytest.fixture(scope="module")
def client(vc):
    return vc.HyperliquidClient()


def test_stream_fields_follow_the_call(vc, client):
    stream = client.stream_l2_book("BTC")
    assert type(stream) is vc.HyperliquidL2BookStream
    assert stream.coin == "BTC"
    assert stream.is_testnet is False
    testnet = vc.HyperliquidClient(testnet=True).stream_l2_book("ETH")
    assert testnet.is_testnet is True
    with pytest.raises(AttributeError):
        stream.coin = "ETH"


def test_next_update_returns_an_update_or_none_within_its_timeout(vc, client):
    stream = client.stream_l2_book("BTC")
    for timeout in (0, 200):
        started = time.monotonic()
        update = stream.next_update(timeout_ms=timeout)
        elapsed = time.monotonic() - started
        assert update is None or type(update) is vc.HyperliquidL2BookUpdate
        if update is None:
            assert elapsed >= timeout / 1000 - 0.02
        assert elapsed < timeout / 1000 + 0.5
    started = time.monotonic()
    if stream.next_update() is None:  # the default waits up to a second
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


def test_each_stream_runs_a_named_worker_that_outlives_its_handle(client):
    # The system keeps 15 bytes of a thread name.
    for coin, name in [("X", "vaskor-hl-l2-X"), ("", "vaskor-hl-l2-"), ("LONGCOIN", "vaskor-hl-l2-LO")]:
        before = thread_names().count(name)
        first = client.stream_l2_book(coin)
        second = client.stream_l2_book(coin)
        # Each worker names its thread first thing; its resolver thread may take the name too.
        assert wait_for(lambda: thread_names().count(name) >= before + 2), coin
        del first, second
        gc.collect()
        time.sleep(0.05)
        assert thread_names().count(name) >= before + 2, coin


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


def test_dropping_the_handle_on_another_thread_reports_and_keeps_it(client, monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(report))
    holder = [client.stream_l2_book("BTC")]

    def drop():
        holder.clear()

    worker = threading.Thread(target=drop)
    worker.start()
    worker.join()
    assert len(reports) == 1
    assert type(reports[0].exc_value) is RuntimeError
    assert str(reports[0].exc_value) == f"{TYPE_PATH} is unsendable, but is being dropped on another thread"
    assert reports[0].object is None


def test_dropping_the_handle_on_its_thread_is_silent(client, monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(report))
    stream = client.stream_l2_book("BTC")
    del stream
    gc.collect()
    assert reports == []
