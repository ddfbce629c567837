"""The scripted exchange behind docs/guides/trading.md: its replies in the order the page's
examples ask for them. When the page is done, every signed body that reached the exchange
is checked against the signing scheme the page describes.

Two orders' replies are lost (status 502) after the exchange took them: the limit order rests
as order 79, the market order filled at once as order 80. Their open order and fill carry
times of the page's run, which the page's search for them looks at."""

import hashlib
import hmac
import json
import time

# The test key the page uses.
KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"

META = {"universe": [{"name": "ETH", "szDecimals": 4}, {"name": "BTC", "szDecimals": 5}]}


def order_reply(status):
    return {"status": "ok", "response": {"type": "order", "data": {"statuses": [status]}}}


CANCELLED = {"status": "ok", "response": {"type": "cancel", "data": {"statuses": ["success"]}}}
CANCEL_REFUSED = {"status": "ok", "response": {"type": "cancel", "data": {
    "statuses": [{"error": "Order was never placed, already canceled, or filled."}]}}}


def open_order(oid, price, time_ms=None):
    return {"coin": "BTC", "side": "B", "limitPx": price, "sz": "0.01", "oid": oid,
            "timestamp": 1700000000000 + oid if time_ms is None else time_ms}


def fill(coin, side, price, size, fee, oid, time_ms):
    return {"coin": coin, "px": price, "sz": size, "side": side, "time": time_ms, "oid": oid, "tid": oid, "fee": fee}


def script(now_ms):
    """The replies, with the orders and fills of the page's run timed from now_ms."""
    lost_limit = open_order(79, "49000.0", now_ms)
    sold_eth = fill("ETH", "A", "1994.1", "0.5", "0.349", 78, now_ms - 5000)
    lost_market = fill("BTC", "B", "50010.0", "0.01", "0.25", 80, now_ms)
    bought = fill("BTC", "B", "50000.0", "0.01", "0.25", 81, now_ms + 2000)
    sold_btc = fill("BTC", "A", "50500.0", "0.02", "0.5", 82, now_ms + 2000)   # the same millisecond
    return {
        "/info": [
            {"body": META},                                       # the trader's constructor
            {"body": {"BTC": "50010.5", "ETH": "2000"}},          # mid prices for the market order
            {"body": [open_order(77, "50000.0")]},                # get_open_orders
            {"body": [lost_limit]},                               # the search after the lost limit order
            {"body": [sold_eth]},
            {"body": {"BTC": "50010.5", "ETH": "2000"}},          # mid prices for the lost market order
            {"body": [lost_limit]},                               # the search after it
            {"body": [lost_market, sold_eth]},
            {"body": [bought, lost_market, sold_eth]},            # the journal's first get_fills
            {"body": [sold_btc, bought, lost_market, sold_eth]},  # its second
            {"body": []},                                         # get_open_orders once all is filled
        ],
        "/exchange": [
            {"body": order_reply({"resting": {"oid": 77}})},
            {"body": order_reply({"error": "Order must have minimum value of $10."})},
            {"body": {"status": "ok", "response": {"type": "order", "data": {"statuses": []}}}},  # names no order
            {"body": order_reply({"filled": {"totalSz": "0.5", "avgPx": "1994.1", "oid": 78}})},
            {"body": CANCELLED},                                  # cancel_order_by_cloid
            {"body": CANCEL_REFUSED},                             # cancel_order of an order already gone
            {"status": 502, "body": "upstream timed out"},        # the limit order taken as 79
            {"status": 502, "body": "upstream timed out"},        # the market order taken as 80
            {"body": CANCELLED},                                  # cancel_order of 79
            {"status": 429, "body": "slow down"},
            {"body": order_reply({"resting": {"oid": 81}})},      # the journaled order
        ],
    }


def action_hash(action_json, nonce):
    return hashlib.sha256(b"Exchange" + b"1" + (1337).to_bytes(8, "big") + action_json
                          + nonce.to_bytes(8, "big")).digest()


def check_signed_bodies(server):
    """Every signed body: s is the action hash, r its HMAC under the key, v 27, and the
    nonces rise strictly, each order's above the nonce written as its cloid."""
    last = 0
    for request in server.requests():
        if request["path"] != "/exchange":
            continue
        body = request["body"]
        action_json = body[len('{"action":'):body.index(',"nonce":')].encode()
        signed = json.loads(body)
        nonce, signature = signed["nonce"], signed["signature"]
        digest = action_hash(action_json, nonce)
        assert signature == {"r": hmac.new(bytes.fromhex(KEY), digest, hashlib.sha256).hexdigest(),
                             "s": digest.hex(), "v": 27}, body
        for order in signed["action"].get("orders", []):
            assert last < int(order["c"], 16) < nonce, body
        assert nonce > last, body
        last = nonce


def setup(stage):
    server = stage.exchange(script(time.time_ns() // 1_000_000))
    stage.request.addfinalizer(lambda: check_signed_bodies(server))


SETUPS = {"docs/guides/trading.md": setup}
