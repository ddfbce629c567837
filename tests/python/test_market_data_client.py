"""HyperliquidClient: endpoints, argument handling, the checks made before any request,
the failure sentences of every query, and what a scripted endpoint cannot make a query
do (leave its endpoint, read a reply of any size). Queries go out through a proxy that
refuses connections, so no test reaches the network."""

import importlib.util
import inspect
import pathlib
import re
import shutil
import socket

import pytest
from conftest_http import HEADER_BOUND, peak_growth_of_the_second_call

SUPPORT = pathlib.Path(__file__).resolve().parents[1] / "support"
MAINNET = "api.hyperliquid.xyz"
TESTNET = "api.hyperliquid-testnet.xyz"


@pytest.fixture
def offline(monkeypatch):
    """Sends every HTTPS request to a local port where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    for name in ("no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"):
        monkeypatch.delenv(name, raising=False)
    for name in ("https_proxy", "HTTPS_PROXY"):
        monkeypatch.setenv(name, f"http://127.0.0.1:{port}")


@pytest.mark.parametrize("args,kwargs,host,testnet", [
    ((), {}, MAINNET, False),
    ((False,), {}, MAINNET, False),
    ((), {"testnet": True}, TESTNET, True),
])
def test_endpoints_follow_the_network(vc, args, kwargs, host, testnet):
    client = vc.HyperliquidClient(*args, **kwargs)
    assert client.rest_url() == f"https://{host}"
    assert client.ws_url() == f"wss://{host}/ws"
    assert client.is_testnet() is testnet


def test_constructor_arguments(vc):
    with pytest.raises(TypeError, match=r"^argument 'testnet': "):
        vc.HyperliquidClient(None)
    with pytest.raises(TypeError, match=r"^argument 'testnet': "):
        vc.HyperliquidClient(testnet=1)
    with pytest.raises(TypeError):
        vc.HyperliquidClient(True, False)
    with pytest.raises(TypeError):
        vc.HyperliquidClient(net=True)


def test_signatures(vc):
    cls = vc.HyperliquidClient
    assert cls.__text_signature__ == "(testnet=False)"
    assert cls.__doc__ == ""
    expected = {
        "fetch_candles": '($self, coin, interval="1h", start_time_ms=None, end_time_ms=None, dex=None)',
        "fetch_meta": "($self, dex=None)",
        "fetch_all_perp_metas": "($self)",
        "fetch_spot_meta": "($self)",
        "fetch_outcome_meta": "($self)",
        "fetch_l2_book": "($self, coin)",
        "stream_l2_book": "($self, coin)",
        "rest_url": "($self)",
        "ws_url": "($self)",
        "is_testnet": "($self)",
    }
    methods = [name for name, value in vars(cls).items() if callable(value) and not name.startswith("__")]
    assert methods == list(expected)
    for name, signature in expected.items():
        assert getattr(cls, name).__text_signature__ == signature, name
        assert getattr(cls, name).__doc__ is None, name
    interval = inspect.signature(cls.fetch_candles).parameters["interval"]
    assert interval.default == "1h"


def test_fetch_candles_checks_its_arguments_before_any_request(vc, offline):
    client = vc.HyperliquidClient()
    for interval in ["2h", "1H", "30m", "", "1h "]:
        with pytest.raises(ValueError, match=rf"^Invalid interval: {re.escape(interval)}$"):
            client.fetch_candles("BTC", interval)
    with pytest.raises(TypeError, match=r"^argument 'interval': "):
        client.fetch_candles("BTC", None)
    with pytest.raises(TypeError, match=r"^argument 'coin': "):
        client.fetch_candles(5)
    with pytest.raises(TypeError):
        client.fetch_candles()
    with pytest.raises(OverflowError):
        client.fetch_candles("BTC", start_time_ms=-1)
    with pytest.raises(OverflowError):
        client.fetch_candles("BTC", end_time_ms=2**64)
    # Empty ranges need no request (one would fail through the refusing proxy).
    assert client.fetch_candles("BTC", start_time_ms=5, end_time_ms=5) == []
    assert client.fetch_candles("BTC", "1m", 10, 5) == []
    # Less than 30 days after the epoch the default start lies past the end.
    assert client.fetch_candles("BTC", end_time_ms=1000) == []


def test_failed_queries_raise_their_sentence(vc, offline):
    for testnet, host in [(False, MAINNET), (True, TESTNET)]:
        client = vc.HyperliquidClient(testnet)
        cause = f"Request error: error sending request for url (https://{host}/info)"
        calls = [
            (lambda: client.fetch_candles("BTC", "1d", 0, 86_400_000), "candles"),
            (lambda: client.fetch_candles("BTC", dex="xyz"), "candles"),
            (lambda: client.fetch_meta(), "meta"),
            (lambda: client.fetch_meta(dex="test"), "meta"),
            (lambda: client.fetch_all_perp_metas(), "all perp metas"),
            (lambda: client.fetch_spot_meta(), "spot meta"),
            (lambda: client.fetch_outcome_meta(), "outcome meta"),
            (lambda: client.fetch_l2_book("BTC"), "l2 book"),
        ]
        for call, what in calls:
            with pytest.raises(RuntimeError) as raised:
                call()
            assert str(raised.value) == f"Failed to fetch {what}: {cause}"
        # A failed call leaves the client as it was.
        assert client.is_testnet() is testnet


def test_query_arguments_are_converted_first(vc, offline):
    client = vc.HyperliquidClient()
    with pytest.raises(TypeError, match=r"^argument 'dex': "):
        client.fetch_meta(dex=1)
    with pytest.raises(TypeError, match=r"^argument 'coin': "):
        client.fetch_l2_book(None)
    with pytest.raises(TypeError):
        client.fetch_spot_meta(1)


META = {"universe": [{"name": "BTC", "szDecimals": 5}]}


def test_query_redirect_to_another_server_is_refused(vc, scripted_exchange):
    other = scripted_exchange({"/info": [{"body": META}]}, point=False)
    server = scripted_exchange({"/info": [{"status": 302, "headers": {"Location": other.url + "/info"}}]})
    with pytest.raises(RuntimeError) as raised:
        vc.HyperliquidClient().fetch_meta()
    assert str(raised.value) == (
        f"Failed to fetch meta: Request error: error following redirect for url ({server.url}/info)")
    assert (len(server.requests()), other.requests()) == (1, [])


@pytest.fixture(scope="module")
def authorities(tmp_path_factory):
    """Two certificate sets made with the openssl tool, each a CA and a certificate for
    127.0.0.1 it signs; each CA also alone in a folder of its own (a folder holding the
    server's certificate would be trusted for that certificate alone)."""
    spec = importlib.util.spec_from_file_location("vaskor_ws_book_server", SUPPORT / "ws_book_server.py")
    ws_book_server = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(ws_book_server)
    made = {}
    for name in ("server", "other"):
        folder = tmp_path_factory.mktemp(name)
        ca, cert, key = ws_book_server.make_certificates(str(folder))
        (folder / "ca-only").mkdir()
        shutil.copy(ca, folder / "ca-only")
        made[name] = {"ca": ca, "ca_dir": str(folder / "ca-only"), "tls": (cert, key)}
    return made


# Which set's CA SSL_CERT_FILE names, and which set's CA folder SSL_CERT_DIR lists after a
# missing one; None leaves the variable unset.
@pytest.mark.parametrize("cert_file,cert_dir,answered", [
    ("server", None, True),
    (None, "server", True),
    ("other", "other", False),  # in place of the system store, not beside it
    (None, None, False),        # the system store, which knows no test CA
], ids=["SSL_CERT_FILE", "SSL_CERT_DIR", "another CA", "system store"])
def test_https_trusts_what_the_certificate_variables_name(vc, scripted_exchange, monkeypatch, authorities,
                                                         cert_file, cert_dir, answered):
    server = scripted_exchange({"/info": [{"body": META}]}, tls=authorities["server"]["tls"])
    monkeypatch.delenv("SSL_CERT_FILE", raising=False)
    monkeypatch.delenv("SSL_CERT_DIR", raising=False)
    if cert_file:
        monkeypatch.setenv("SSL_CERT_FILE", authorities[cert_file]["ca"])
    if cert_dir:
        monkeypatch.setenv("SSL_CERT_DIR", "/nonexistent:" + authorities[cert_dir]["ca_dir"])
    client = vc.HyperliquidClient()
    if answered:
        assert client.fetch_meta().symbol_names() == ["BTC"]
        assert len(server.requests()) == 1
    else:
        with pytest.raises(RuntimeError) as raised:
            client.fetch_meta()
        assert str(raised.value) == f"Failed to fetch meta: Request error: error sending request for url ({server.url}/info)"
        assert server.requests() == []


MAX_REPLY_BYTES = 64 << 20

FETCH_META = "client = vaskor_core.HyperliquidClient()\ncall = client.fetch_meta"


@pytest.mark.parametrize("chunked", [False, True], ids=["content-length", "chunked"])
def test_a_huge_reply_stops_being_read_at_the_limit(vc, scripted_exchange, chunked):
    server = scripted_exchange({"/info": [{"body": META}, {"filler": 1 << 30, "chunked": chunked}]})
    error, growth_kib = peak_growth_of_the_second_call(FETCH_META)
    assert error == (f"Failed to fetch meta: Request error: error sending request for url ({server.url}/info): "
                     f"reply larger than {MAX_REPLY_BYTES} bytes")
    assert growth_kib * 1024 < 2 * MAX_REPLY_BYTES
    assert len(server.requests()) == 2


@pytest.mark.parametrize("flood", ["header_flood", "trailer_flood"])
def test_a_flood_of_header_lines_stops_the_query_at_the_bound(vc, scripted_exchange, flood):
    server = scripted_exchange({"/info": [{"body": META}, {"body": META, "chunked": True, flood: 256 << 20}]})
    error, growth_kib = peak_growth_of_the_second_call(FETCH_META)
    assert error == (f"Failed to fetch meta: Request error: error sending request for url ({server.url}/info): "
                     f"reply headers larger than {HEADER_BOUND} bytes")
    assert growth_kib < 32 << 10  # of a 256 MiB flood
    assert len(server.requests()) == 2


def test_only_a_final_status_answers_a_query(vc, scripted_exchange):
    server = scripted_exchange({"/info": [{"interim": [100], "close": True}, {"interim": [100, 103], "body": META}]})
    client = vc.HyperliquidClient()
    with pytest.raises(RuntimeError) as raised:
        client.fetch_meta()
    assert str(raised.value) == f"Failed to fetch meta: Request error: error sending request for url ({server.url}/info)"
    assert client.fetch_meta().symbol_names() == ["BTC"]
    assert len(server.requests()) == 2
