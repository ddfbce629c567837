"""One limit order through the trader core (trader_bench, built with the benchmarks):
client order id from a nonce, request, checks, order wire, second nonce, action hash,
HMAC signature and posted body, against the same work in pure Python, measured in the
same run. trader_bench also reports a whole placement against a local scripted server
when the test support library is built."""

import hashlib
import hmac
import os
import pathlib
import re
import struct
import subprocess
import sys
import time

from bench_signing import KEY, PREFIX, json_text
from harness import ns_per_op, record

class Client:
    """The state a placement reads and changes: nonces, signer, open-order count, assets."""

    def __init__(self):
        self.last_nonce = time.time_ns() // 1_000_000
        self.key = KEY
        self.open_order_count = 0
        self.max_open_orders = 1000
        self.assets = {"BTC": 0, "ETH": 1, "SOL": 2, "ARB": 3}

    def next_nonce(self):
        self.last_nonce = max(self.last_nonce, time.time_ns() // 1_000_000) + 1
        return self.last_nonce


def limit_order_body(client, coin, is_buy, size, price, post_only, reduce_only):
    cloid = "%016x" % client.next_nonce()
    request = {"coin": coin, "cloid": cloid, "tif": "Alo" if post_only else "Gtc", "price": price, "size": size,
               "is_buy": is_buy, "reduce_only": reduce_only}
    if client.key is None:
        raise RuntimeError("Missing credentials")
    if client.open_order_count >= client.max_open_orders:
        raise RuntimeError("Order limit exceeded: %d/%d" % (client.open_order_count, client.max_open_orders))
    asset = client.assets.get(request["coin"])
    if asset is None:
        raise RuntimeError("Unknown asset: %s. Call load_asset_metadata() first." % coin)
    wire = (
        '{"a":%d,"b":%s,"p":%s,"s":%s,"r":%s,"t":{"limit":{"tif":%s}},"c":%s}'
        % (asset, "true" if request["is_buy"] else "false", json_text("%.5f" % request["price"]),
           json_text("%.8f" % request["size"]), "true" if request["reduce_only"] else "false",
           json_text(request["tif"]), json_text(request["cloid"])))
    action = '{"type":"order","orders":[' + wire + '],"grouping":"na"}'
    nonce = client.next_nonce()
    digest = hashlib.sha256(PREFIX + action.encode() + struct.pack(">Q", nonce)).digest()
    r = hmac.digest(client.key, digest, "sha256").hex()
    return '{"action":%s,"nonce":%d,"signature":{"r":"%s","s":"%s","v":27}}' % (action, nonce, r, digest.hex())


def python_ns():
    client = Client()
    body = limit_order_body(client, "ARB", True, 0.5, 42000.0, False, False)
    assert '"a":3,"b":true,"p":"42000.00000","s":"0.50000000"' in body, body
    return ns_per_op(
        "limit_order_body(client, 'ARB', True, 0.5, 42000.0, False, False)",
        number=20_000,
        globals={"limit_order_body": limit_order_body, "client": client},
    )


def cpp_figures():
    build = pathlib.Path(os.environ.get("VASKOR_BUILD", "build/dev"))
    exe = build / "bench" / "adapters_hyperliquid" / "trader_bench"
    if not exe.exists():
        print(f"  {exe} not built (configure with -DVASKOR_BUILD_BENCH=ON); C++ figures skipped")
        return {}
    output = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout
    figures = {name: float(value) for name, value in re.findall(r"RESULT (\w+)=([0-9.]+)", output)}
    if "order_body_ns" not in figures:
        raise RuntimeError("unexpected trader_bench output:\n" + output)
    return figures


def main():
    py = python_ns()
    cpp = cpp_figures()
    print("limit order: client order id, checks, wire, nonce, hash, HMAC and body, per order")
    print(f"  pure Python (hashlib, hmac, strings) {py:9.1f} ns")
    if "order_body_ns" in cpp:
        ours = cpp["order_body_ns"]
        print(f"  C++ trader core (under its lock)     {ours:9.1f} ns   (x{py / ours:.2f} faster than Python)")
        record("trading", "build and sign a limit order", "hashlib + hmac", py / ours)
    if "placement_ns" in cpp:
        print(f"  C++ whole placement, local server    {cpp['placement_ns']:9.1f} ns   (HTTP round trip included)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
