"""HyperliquidTrader and its records: signatures and docs, key handling, the small
queries, argument errors, failures that happen before any request, the prefixes of
network failures (the endpoint is made unreachable through a closed local proxy, so
nothing leaves the machine), a user's order round trip against a scripted exchange, which
cancel replies give False and which raise, and which proxy the trader's requests take once the
environment has changed.
The exchange's replies case by case are covered by the C++ tests."""

import importlib.util
import json
import pathlib
import re

import pytest
from conftest_http import HEADER_BOUND, closed_port, peak_growth_of_the_second_call, route_through_proxy

KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
ADDRESS = "0x630dcd2966c4336691125448bbb25b4ff412a49c"
MAINNET_REST = "https://api.hyperliquid.xyz"
TESTNET_REST = "https://api.hyperliquid-testnet.xyz"


@pytest.fixture
def trader(vc):
    return vc.HyperliquidTrader(KEY, load_metadata=False)


@pytest.fixture
def unreachable(monkeypatch):
    """Routes every HTTP request to a local port that refuses connections."""
    route_through_proxy(monkeypatch, closed_port(), None)


def sending_failed(url):
    return f"Request error: error sending request for url ({url})"


LIMIT_DOC = (
    "Submit a limit order.\n\nParameters\n----------\ncoin : str\nis_buy : bool\nsize : float\nprice : float\n"
    "post_only : bool \u2014 use ALO (Add Liquidity Only) time-in-force\n"
    "reduce_only : bool \u2014 reduce-only flag")
MARKET_DOC = (
    "Submit a market order (IOC limit at mid \u00b1 slippage).\n\nParameters\n----------\n"
    "coin : str       \u2014 e.g. \"BTC\", \"ETH\"\n"
    "is_buy : bool    \u2014 True for buy, False for sell\n"
    "size : float     \u2014 base-asset quantity\n"
    "slippage_bps : int \u2014 permitted slippage in basis points (default 50 = 0.5 %)")
LOAD_DOC = ("Reload the on-chain asset\u2192index map.  Call this after new perpetuals\n"
            "are listed to ensure they can be traded.")

# Methods without a docstring show None as their __doc__.
TRADER_METHODS = [
    ("load_asset_metadata", "($self)", LOAD_DOC),
    ("address", "($self)", "Ethereum address derived from the private key."),
    ("is_testnet", "($self)", None),
    ("place_market_order", "($self, coin, is_buy, size, slippage_bps=50)", MARKET_DOC),
    ("place_limit_order", "($self, coin, is_buy, size, price, post_only=False, reduce_only=False)", LIMIT_DOC),
    ("cancel_order", "($self, coin, order_id)", "Cancel by exchange order id.  Returns True on success."),
    ("cancel_order_by_cloid", "($self, coin, cloid)", "Cancel by client order id (cloid).  Returns True on success."),
    ("get_open_orders", "($self)", "Fetch currently open orders from the exchange."),
    ("get_fills", "($self, limit=50)", "Fetch recent fills from the exchange."),
    ("open_order_count", "($self)", None),
    ("can_place_order", "($self)", None),
    ("max_open_orders", "($self)", None),
]


def own_members(cls):
    return [name for name in vars(cls) if not name.startswith("__")]


def test_trader_methods_in_order_with_signatures_and_docs(vc):
    cls = vc.HyperliquidTrader
    assert cls.__text_signature__ == "(private_key, testnet=False, load_metadata=True)"
    assert cls.__doc__ == ""
    assert own_members(cls) == [name for name, _, _ in TRADER_METHODS]
    for name, signature, doc in TRADER_METHODS:
        method = getattr(cls, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ == doc, name


RECORDS = {
    "OrderResult": (["status", "cloid", "order_id", "filled", "error", "is_ok"], {
        "status": '"ok" or "err"',
        "cloid": "Client-assigned order id (cloid), if provided at submission time.",
        "order_id": "Exchange-assigned order id, available once the order is acknowledged.",
        "filled": "True when the order was immediately filled (IOC / market).",
        "error": "Non-None when the exchange returns an error for this order.",
    }),
    "OpenOrder": (["coin", "order_id", "cloid", "side", "size", "filled_size", "price", "status", "timestamp_ms",
                   "remaining_size"], {"side": '"buy" or "sell"'}),
    "FillRecord": (["coin", "order_id", "side", "price", "size", "fee", "timestamp_ms", "notional"],
                   {"side": '"buy" or "sell"'}),
}


@pytest.mark.parametrize("name", RECORDS)
def test_record_members_and_docs(vc, name):
    cls = getattr(vc, name)
    members, docs = RECORDS[name]
    assert sorted(own_members(cls)) == sorted(members)
    for member in members:
        attribute = getattr(cls, member)
        if callable(attribute):
            assert attribute.__text_signature__ == "($self)", member
            assert attribute.__doc__ is None, member  # an empty docstring reads as None
        else:
            assert attribute.__doc__ == docs.get(member, ""), member
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        cls()


def test_key_with_and_without_prefix_gives_the_same_account(vc):
    plain = vc.HyperliquidTrader(KEY, load_metadata=False)
    prefixed = vc.HyperliquidTrader(private_key="0x" + KEY.upper(), testnet=False, load_metadata=False)
    assert plain.address() == prefixed.address() == ADDRESS
    assert len(ADDRESS) == 42


@pytest.mark.parametrize("key, detail", [
    ("", "Private key must be 32 bytes"),
    ("0x", "Private key must be 32 bytes"),
    ("00" * 31, "Private key must be 32 bytes"),
    ("00" * 33, "Private key must be 32 bytes"),
    ("abc", "Odd number of digits"),
    ("0x" + KEY[:-1], "Odd number of digits"),
    ("0X" + KEY, "Invalid character 'X' at position 1"),
    (KEY[:63] + "g", "Invalid character 'g' at position 63"),
    (" " + KEY[1:], "Invalid character ' ' at position 0"),
])
def test_refused_keys(vc, key, detail):
    with pytest.raises(RuntimeError) as raised:
        vc.HyperliquidTrader(key, load_metadata=False)
    assert str(raised.value) == "signer init: Invalid private key: " + detail
    # A refused key is checked before any request, even with metadata loading on.
    with pytest.raises(RuntimeError, match="^signer init: "):
        vc.HyperliquidTrader(key)


def test_fresh_trader_state_and_text_form(vc, trader):
    assert (trader.open_order_count(), trader.max_open_orders(), trader.can_place_order()) == (0, 1000, True)
    assert trader.is_testnet() is False
    assert repr(trader) == str(trader) == f"HyperliquidTrader(address='{ADDRESS}', testnet=false)"
    assert KEY not in repr(trader)
    testnet = vc.HyperliquidTrader(KEY, True, False)
    assert testnet.is_testnet() is True
    assert repr(testnet) == f"HyperliquidTrader(address='{ADDRESS}', testnet=true)"
    assert trader != vc.HyperliquidTrader(KEY, load_metadata=False)


@pytest.mark.parametrize("kwargs, error", [
    ({"testnet": 1}, TypeError),
    ({"testnet": None}, TypeError),
    ({"load_metadata": 0}, TypeError),
    ({"load_metadata": False, "other": 1}, TypeError),
])
def test_constructor_argument_errors(vc, kwargs, error):
    with pytest.raises(error):
        vc.HyperliquidTrader(KEY, **kwargs)


def test_constructor_needs_a_text_key(vc):
    with pytest.raises(TypeError, match="missing 1 required positional argument"):
        vc.HyperliquidTrader()
    with pytest.raises(TypeError, match="^argument 'private_key': "):
        vc.HyperliquidTrader(b"00" * 32, load_metadata=False)


def test_orders_and_cloid_cancels_need_asset_indices(vc, trader):
    with pytest.raises(RuntimeError) as raised:
        trader.place_limit_order("BTC", True, 0.01, 50000.0)
    assert str(raised.value) == "limit order: Invalid response: Unknown asset: BTC. Call load_asset_metadata() first."
    with pytest.raises(RuntimeError) as raised:
        trader.place_limit_order(coin="ETH", is_buy=False, size=1, price=2, post_only=True, reduce_only=True)
    assert str(raised.value) == "limit order: Invalid response: Unknown asset: ETH. Call load_asset_metadata() first."
    with pytest.raises(RuntimeError) as raised:
        trader.cancel_order_by_cloid("BTC", "0000018bcfe5687b")
    assert str(raised.value) == "cancel_by_cloid: Invalid response: Unknown asset: BTC"
    # The failures leave the lock free and the bookkeeping unchanged.
    assert repr(trader) == f"HyperliquidTrader(address='{ADDRESS}', testnet=false)"
    assert trader.open_order_count() == 0 and trader.can_place_order()


@pytest.mark.parametrize("call, error", [
    (lambda t: t.place_market_order("BTC", True, 1.0, -1), OverflowError),
    (lambda t: t.place_market_order("BTC", True, 1.0, 2**32), OverflowError),
    (lambda t: t.place_market_order("BTC", True, 1.0, 1.5), TypeError),
    (lambda t: t.place_limit_order("BTC", 1, 1.0, 1.0), TypeError),
    (lambda t: t.place_limit_order(b"BTC", True, 1.0, 1.0), TypeError),
    (lambda t: t.place_limit_order("BTC", True, "1", 1.0), TypeError),
    (lambda t: t.place_limit_order("BTC", True, 1.0), TypeError),
    (lambda t: t.cancel_order("BTC", -1), OverflowError),
    (lambda t: t.cancel_order("BTC", 2**64), OverflowError),
    (lambda t: t.cancel_order("BTC", 1.0), TypeError),
    (lambda t: t.cancel_order_by_cloid("BTC", 7), TypeError),
    (lambda t: t.get_fills(-1), OverflowError),
    (lambda t: t.get_fills(limit="5"), TypeError),
    (lambda t: t.address(1), TypeError),
    (lambda t: t.open_order_count(x=1), TypeError),
])
def test_argument_errors_come_before_anything_else(vc, trader, call, error):
    with pytest.raises(error):
        call(trader)
    assert trader.open_order_count() == 0


def test_limit_order_arguments_accept_float_conversions(vc, trader):
    class Price:
        def __float__(self):
            return 50000.0

    with pytest.raises(RuntimeError, match="^limit order: Invalid response: Unknown asset: BTC"):
        trader.place_limit_order("BTC", True, 1, Price())


def test_unreachable_exchange_at_construction(vc, unreachable):
    with pytest.raises(RuntimeError) as raised:
        vc.HyperliquidTrader(KEY)
    assert str(raised.value) == "load_asset_metadata failed: " + sending_failed(MAINNET_REST + "/info")
    with pytest.raises(RuntimeError) as raised:
        vc.HyperliquidTrader(KEY, testnet=True)
    assert str(raised.value) == "load_asset_metadata failed: " + sending_failed(TESTNET_REST + "/info")


@pytest.mark.parametrize("testnet, rest", [(False, MAINNET_REST), (True, TESTNET_REST)])
def test_unreachable_exchange_prefixes(vc, unreachable, testnet, rest):
    trader = vc.HyperliquidTrader(KEY, testnet=testnet, load_metadata=False)
    calls = [
        (lambda: trader.load_asset_metadata(), "load_asset_metadata: ", "/info"),
        (lambda: trader.place_market_order("BTC", True, 0.01), "market order: ", "/info"),
        (lambda: trader.cancel_order("BTC", 12345), "cancel_order: ", "/exchange"),
        (lambda: trader.get_open_orders(), "fetch_open_orders: ", "/info"),
        (lambda: trader.get_fills(), "fetch_fills: ", "/info"),
        (lambda: trader.get_fills(0), "fetch_fills: ", "/info"),
    ]
    for call, prefix, path in calls:
        with pytest.raises(RuntimeError) as raised:
            call()
        assert str(raised.value) == prefix + sending_failed(rest + path)
    assert trader.open_order_count() == 0
    assert repr(trader) == f"HyperliquidTrader(address='{ADDRESS}', testnet={'true' if testnet else 'false'})"


META = {"universe": [{"name": "ETH", "szDecimals": 4}, {"name": "BTC", "szDecimals": 5}]}
CANCELLED = {"status": "ok", "response": {"type": "cancel", "data": {"statuses": ["success"]}}}


def order_reply(status):
    return {"status": "ok", "response": {"type": "order", "data": {"statuses": [status]}}}


def test_place_read_cloid_and_cancel_by_it(vc, scripted_exchange):
    server = scripted_exchange({
        "/info": [{"body": META}],
        "/exchange": [{"body": order_reply({"resting": {"oid": 77}})}, {"body": CANCELLED}, {"body": CANCELLED}],
    })
    trader = vc.HyperliquidTrader(KEY)
    before = trader.open_order_count()

    result = trader.place_limit_order("BTC", True, 0.01, 50000.0)
    assert re.fullmatch("[0-9a-f]{16}", result.cloid)
    assert repr(result) == f'OrderResult(status=\'ok\', cloid=Some("{result.cloid}"), order_id=Some(77), filled=false)'
    assert trader.open_order_count() == before + 1

    assert trader.cancel_order_by_cloid("BTC", result.cloid) is True
    assert trader.open_order_count() == before
    # A second confirmed cancel of the same order counts nothing more.
    assert trader.cancel_order_by_cloid("BTC", result.cloid) is True
    assert trader.open_order_count() == before

    requests = server.requests()
    assert [(r["method"], r["path"]) for r in requests] == [("POST", "/info")] + [("POST", "/exchange")] * 3
    assert json.loads(requests[0]["body"]) == {"type": "meta"}
    assert json.loads(requests[1]["body"])["action"]["orders"][0]["c"] == result.cloid
    assert json.loads(requests[2]["body"])["action"] == {
        "type": "cancelByCloid", "cancels": [{"asset": 1, "cloid": result.cloid}]}


# A status other than "ok" gives False only in a reply that reads; the exchange's refusals
# (a text "response") and a per-cancel error object raise, whatever the status.
@pytest.mark.parametrize("reply, refusal", [
    ({"status": "err"}, None),
    ({"status": "err", "response": {"type": "cancel", "data": {"statuses": []}}}, None),
    ({"status": "OK", "response": {"type": "cancel", "data": {"statuses": ["success"]}}}, None),
    ({"status": "err", "response": "User or API Wallet 0x0 does not exist."}, "error decoding response body"),
    ({"status": "ok", "response": {"type": "cancel", "data": {"statuses": [{"error": "Order was never placed"}]}}},
     "error decoding response body"),
])
def test_which_cancel_replies_give_false_and_which_raise(vc, scripted_exchange, reply, refusal):
    scripted_exchange({"/info": [{"body": META}], "/exchange": [{"body": reply}, {"body": reply}]})
    trader = vc.HyperliquidTrader(KEY)
    for prefix, cancel in (("cancel_order", lambda: trader.cancel_order("BTC", 7)),
                           ("cancel_by_cloid", lambda: trader.cancel_order_by_cloid("BTC", "0000018bcfe5687b"))):
        if refusal is None:
            assert cancel() is False
        else:
            with pytest.raises(RuntimeError) as raised:
                cancel()
            assert str(raised.value) == f"{prefix}: Invalid response: {refusal}"


def test_market_order_that_fills_carries_its_cloid_and_is_not_counted(vc, scripted_exchange):
    server = scripted_exchange({
        "/info": [{"body": META}, {"body": {"ETH": "2000"}}],
        "/exchange": [{"body": order_reply({"filled": {"oid": 5, "totalSz": "1", "avgPx": "2000"}})}],
    })
    trader = vc.HyperliquidTrader(KEY)
    result = trader.place_market_order("ETH", False, 1.0)
    assert (result.order_id, result.filled, result.error) == (5, True, None)
    assert result.cloid == json.loads(server.requests()[2]["body"])["action"]["orders"][0]["c"]
    assert (trader.open_order_count(), trader.can_place_order()) == (0, True)


def open_order_row(oid):
    return {"coin": "BTC", "side": "B", "limitPx": "50000", "sz": "0.01", "oid": oid, "timestamp": 1700000000000}


def test_open_order_count_follows_the_listed_open_orders(vc, scripted_exchange):
    server = scripted_exchange({
        "/info": [{"body": META}, {"body": [open_order_row(12)]}, {"status": 500, "body": "busy"}, {"body": []}],
        "/exchange": [{"body": order_reply({"resting": {"oid": oid}})} for oid in (11, 12, 13)],
    })
    trader = vc.HyperliquidTrader(KEY)
    for _ in range(3):
        trader.place_limit_order("BTC", True, 0.01, 50000.0)
    assert trader.open_order_count() == 3

    # 11 and 13 filled meanwhile: the exchange lists only 12.
    assert [order.order_id for order in trader.get_open_orders()] == [12]
    assert trader.open_order_count() == 1
    with pytest.raises(RuntimeError, match="^fetch_open_orders: Request error: HTTP 500 Internal Server Error: busy$"):
        trader.get_open_orders()
    assert trader.open_order_count() == 1
    assert trader.get_open_orders() == []
    assert trader.open_order_count() == 0
    assert len(server.requests()) == 7


def test_redirects_of_queries_and_of_signed_actions(vc, scripted_exchange):
    # The asset-metadata query follows a redirect within its endpoint, as the same POST;
    # the cancel takes its redirect as the answer and is posted once.
    server = scripted_exchange({
        "/info": [{"status": 308, "headers": {"Location": "/meta"}}],
        "/meta": [{"body": META}],
        "/exchange": [{"status": 307, "body": "moved", "headers": {"Location": "/exchange"}}] * 3,
    })
    trader = vc.HyperliquidTrader(KEY)
    with pytest.raises(RuntimeError) as raised:
        trader.cancel_order("BTC", 7)
    assert str(raised.value) == "cancel_order: Request error: HTTP 307 Temporary Redirect: moved"
    requests = server.requests()
    assert [(r["method"], r["path"]) for r in requests] == [("POST", "/info"), ("POST", "/meta"), ("POST", "/exchange")]
    assert requests[1]["body"] == requests[0]["body"] == '{"type":"meta"}'


CANCEL = f"trader = vaskor_core.HyperliquidTrader({KEY!r})\ncall = lambda: trader.cancel_order('BTC', 7)"


@pytest.mark.parametrize("flood", ["header_flood", "trailer_flood"])
def test_a_flood_of_header_lines_stops_a_cancel_posted_once(vc, scripted_exchange, flood):
    server = scripted_exchange({
        "/info": [{"body": META}],
        "/exchange": [{"body": CANCELLED}, {"body": CANCELLED, "chunked": True, flood: 256 << 20}, {"body": CANCELLED}],
    })
    error, growth_kib = peak_growth_of_the_second_call(CANCEL)
    assert error == (f"cancel_order: {sending_failed(server.url + '/exchange')}: "
                     f"reply headers larger than {HEADER_BOUND} bytes")
    assert growth_kib < 32 << 10  # of a 256 MiB flood
    assert [r["path"] for r in server.requests()] == ["/info", "/exchange", "/exchange"]


def test_a_cancel_answered_only_by_an_interim_status_fails_posted_once(vc, scripted_exchange):
    server = scripted_exchange({
        "/info": [{"body": META}],
        "/exchange": [{"interim": [100], "close": True}, {"body": CANCELLED}],
    })
    trader = vc.HyperliquidTrader(KEY)
    with pytest.raises(RuntimeError) as raised:
        trader.cancel_order("BTC", 7)
    assert str(raised.value) == f"cancel_order: {sending_failed(server.url + '/exchange')}"
    assert [r["path"] for r in server.requests()] == ["/info", "/exchange"]


SUPPORT = pathlib.Path(__file__).resolve().parents[1] / "support"


def load_support(name):
    spec = importlib.util.spec_from_file_location(f"vaskor_{name}", SUPPORT / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                   "NO_PROXY")


@pytest.fixture(scope="module")
def exchange_certificates(tmp_path_factory):
    """A CA and the certificate for 127.0.0.1 it signs, with its key."""
    ca, cert, key = load_support("ws_book_server").make_certificates(str(tmp_path_factory.mktemp("certificates")))
    return ca, (cert, key)


def cancel_and_list(vc):
    trader = vc.HyperliquidTrader(KEY)  # its asset load is a query of its own, made now
    return lambda: (trader.cancel_order("BTC", 7), trader.get_open_orders())


def query(vc):
    client = vc.HyperliquidClient()
    return client.fetch_meta


# HTTPS_PROXY names a tunnelling proxy when the trader or client is made, or only after:
# how many requests of the construction and of the calls after the change go through it.
# The trader keeps the choice it was made with; HyperliquidClient reads it at each query.
@pytest.mark.parametrize("make,proxy_at_first,tunnelled", [
    (cancel_and_list, False, (0, 0)),
    (cancel_and_list, True, (1, 2)),
    (query, False, (0, 1)),
    (query, True, (0, 0)),
], ids=["trader made direct, proxy set after", "trader made with a proxy, proxy removed after",
        "client made direct, proxy set after", "client made with a proxy, proxy removed after"])
def test_the_trader_keeps_the_proxy_it_was_made_with(vc, scripted_exchange, monkeypatch, tmp_path,
                                                     exchange_certificates, make, proxy_at_first, tunnelled):
    ca, tls = exchange_certificates
    server = scripted_exchange({"/info": [{"body": META}, {"body": []}], "/exchange": [{"body": CANCELLED}]}, tls=tls)
    proxy = load_support("tunnel_proxy").TunnelProxy(str(tmp_path))
    try:
        for name in PROXY_VARIABLES:
            monkeypatch.delenv(name, raising=False)
        monkeypatch.delenv("SSL_CERT_DIR", raising=False)
        monkeypatch.setenv("SSL_CERT_FILE", ca)
        if proxy_at_first:
            monkeypatch.setenv("HTTPS_PROXY", proxy.url)
        call = make(vc)
        sent, through_proxy = [len(server.requests())], [len(proxy.targets())]
        if proxy_at_first:
            monkeypatch.delenv("HTTPS_PROXY")
        else:
            monkeypatch.setenv("HTTPS_PROXY", proxy.url)
        call()
        sent.append(len(server.requests()) - sent[0])
        through_proxy.append(len(proxy.targets()) - through_proxy[0])
        assert set(proxy.targets()) <= {server.url.removeprefix("https://")}
    finally:
        proxy.stop()
    assert sent == ([1, 2] if make is cancel_and_list else [0, 1])
    assert tuple(through_proxy) == tunnelled
