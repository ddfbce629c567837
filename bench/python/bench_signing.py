"""Signed order actions: the module's C++ signer (signing_bench, built with the
benchmarks) against the same computation in pure Python (hashlib, hmac and string
building), measured in the same run."""

import hashlib
import hmac
import os
import pathlib
import re
import struct
import subprocess
import sys

from harness import ns_per_op, record

KEY = bytes(range(32))
PREFIX = b"Exchange" + b"1" + struct.pack(">Q", 1337)
NONCE = 1_700_000_000_000
EXPECTED_S = "defe29c69492050c2fdf6c7dc0a2cbdc28566481c9d03a3284d57b1ecfd9b63a"
EXPECTED_R = "777a06462c0c7cef2a5964b25321da92cfb9a596402df7db05bb5b89503619b4"


def json_text(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif code < 0x20:
            out.append({8: "\\b", 9: "\\t", 10: "\\n", 12: "\\f", 13: "\\r"}.get(code, "\\u%04x" % code))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def signed_order_body(asset, is_buy, price, size, reduce_only, tif, cloid, nonce):
    wire = (
        '{"a":%d,"b":%s,"p":%s,"s":%s,"r":%s,"t":{"limit":{"tif":%s}},"c":%s}'
        % (asset, "true" if is_buy else "false", json_text("%.5f" % price), json_text("%.8f" % size),
           "true" if reduce_only else "false", json_text(tif), json_text(cloid))
    )
    action = '{"type":"order","orders":[' + wire + '],"grouping":"na"}'
    digest = hashlib.sha256(PREFIX + action.encode() + struct.pack(">Q", nonce)).digest()
    r = hmac.digest(KEY, digest, "sha256").hex()
    s = digest.hex()
    return '{"action":%s,"nonce":%d,"signature":{"r":"%s","s":"%s","v":27}}' % (action, nonce, r, s)


def python_ns():
    body = signed_order_body(3, True, 42000.0, 0.5, False, "Gtc", "0123456789abcdef", NONCE)
    assert EXPECTED_S in body and EXPECTED_R in body, body
    return ns_per_op(
        "signed_order_body(3, True, 42000.0, 0.5, False, 'Gtc', '0123456789abcdef', NONCE)",
        number=20_000,
        globals={"signed_order_body": signed_order_body, "NONCE": NONCE},
    )


def cpp_ns():
    build = pathlib.Path(os.environ.get("VASKOR_BUILD", "build/dev"))
    exe = build / "bench" / "adapters_hyperliquid" / "signing_bench"
    if not exe.exists():
        print(f"  {exe} not built (configure with -DVASKOR_BUILD_BENCH=ON); C++ figure skipped")
        return None
    output = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout
    match = re.search(r"RESULT sign_and_body_ns=([0-9.]+)", output)
    if not match:
        raise RuntimeError("unexpected signing_bench output:\n" + output)
    return float(match.group(1))


def main():
    py = python_ns()
    cpp = cpp_ns()
    print("signed order action: hash, HMAC and body, per action")
    print(f"  pure Python (hashlib, hmac, strings) {py:9.1f} ns")
    if cpp is not None:
        print(f"  C++ ActionSigner                     {cpp:9.1f} ns   (x{py / cpp:.2f} faster than Python)")
        record("signing", "sign an order action", "hashlib + hmac", py / cpp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
