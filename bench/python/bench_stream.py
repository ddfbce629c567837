"""The L2-book stream end to end: a local WSS server (tests/support/ws_book_server.py) sends
l2Book messages of 20 levels per side; each reader takes them to a parsed book and its mid
price. Readers: the module's HyperliquidL2BookStream.next_update (the test build's
VASKOR_HL_WS_URL points it at the server), and the Python clients a user would otherwise
write, websockets + msgspec (typed decoding) and websockets + orjson. Measured in one run:

  full rate   the server sends as fast as it can; updates per second at the reader;
  latency     the server sends at a steady rate every reader keeps up with; p50/p99 of
              the time from the server's send to the reader holding the book.

Every reader runs in a process of its own, against a server of its own."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

from harness import record

HERE = pathlib.Path(__file__).resolve().parent
ROOT = pathlib.Path(__file__).resolve().parents[2]
SERVER = ROOT / "tests" / "support" / "ws_book_server.py"
FULL_RATE_COUNT = 200_000
LATENCY_COUNT = 20_000
LATENCY_RATE = 5_000.0
READERS = ("vaskor_core", "websockets+msgspec", "websockets+orjson")

READER = r'''
import asyncio, json, ssl, sys, time
reader, url, count, ca = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
SUBSCRIBE = json.dumps({"method": "subscribe", "subscription": {"type": "l2Book", "coin": "BTC"}})
stamps, mids = [], 0.0

def done(first, last):
    lat = sorted(stamps)
    print(json.dumps({"count": len(stamps), "seconds": (last - first) / 1e9,
                      "p50": lat[len(lat) // 2], "p99": lat[int(len(lat) * 0.99)], "mid": mids}))

if reader == "vaskor_core":
    import vaskor_core
    stream = vaskor_core.HyperliquidClient().stream_l2_book("BTC")
    first = None
    while len(stamps) < count:
        update = stream.next_update(20_000)
        now = time.time_ns()
        if update is None:
            sys.exit("no update")
        mids += update.mid_price
        stamps.append(now - update.timestamp_ms)  # the server puts its send time there
        if first is None:
            first = now
    done(first, now)
else:
    import websockets
    if reader == "websockets+msgspec":
        from bench_readers import msgspec_book_reader  # the typed decoding the readers benchmark uses

        decode = msgspec_book_reader()

        def mid_and_time(text):
            book = decode(text).data
            return (float(book.levels[0][0].px) + float(book.levels[1][0].px)) / 2, book.time
    else:
        import orjson

        def mid_and_time(text):
            book = orjson.loads(text)["data"]
            levels = book["levels"]
            return (float(levels[0][0]["px"]) + float(levels[1][0]["px"])) / 2, book["time"]

    async def main():
        global mids
        context = ssl.create_default_context(cafile=ca)
        async with websockets.connect(url, ssl=context, max_size=None, compression=None) as ws:
            await ws.send(SUBSCRIBE)
            first = None
            async for text in ws:
                mid, stamp = mid_and_time(text)
                now = time.time_ns()
                mids += mid
                stamps.append(now - stamp)
                if first is None:
                    first = now
                if len(stamps) == count:
                    done(first, now)
                    return

    asyncio.run(main())
'''


def run_reader(reader, mode, count):
    with tempfile.TemporaryDirectory() as certs:
        args = ["--mode", mode, "--count", str(count), "--rate", str(LATENCY_RATE)]
        server = subprocess.Popen([sys.executable, str(SERVER), "--tls", certs, *args], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            ca = server.stdout.readline().split()[1]
            url = f"wss://127.0.0.1:{port}/ws"
            env = dict(os.environ, VASKOR_HL_WS_URL=url, SSL_CERT_FILE=ca,
                       PYTHONPATH=os.pathsep.join(filter(None, [str(HERE), os.environ.get("PYTHONPATH")])))
            done = subprocess.run([sys.executable, "-c", READER, reader, url, str(count), ca], env=env,
                                  capture_output=True, text=True, timeout=300)
            if done.returncode != 0:
                raise RuntimeError(f"{reader} reader failed:\n{done.stderr}")
            return json.loads(done.stdout)
        finally:
            server.stdin.close()
            server.wait(timeout=30)


def main():
    try:
        import vaskor_core
        vaskor_core.HyperliquidClient().ws_url()
    except ImportError:
        print("stream: vaskor_core not importable")
        return 0
    rows = {}
    for reader in READERS:
        full = run_reader(reader, "blast", FULL_RATE_COUNT)
        paced = run_reader(reader, "paced", LATENCY_COUNT)
        rows[reader] = (full["count"] / full["seconds"], paced["p50"] / 1e3, paced["p99"] / 1e3)
    best_rate = max(rows[r][0] for r in READERS[1:])
    best_p50 = min(rows[r][1] for r in READERS[1:])
    print(f"L2-book stream over local WSS, 20 levels/side; full rate {FULL_RATE_COUNT} books, "
          f"latency at {LATENCY_RATE:.0f}/s over {LATENCY_COUNT} books")
    for reader in READERS:
        rate, p50, p99 = rows[reader]
        print(f"  {reader:<20} {rate:10.0f} updates/s   p50 {p50:8.1f} us   p99 {p99:8.1f} us")
    rate, p50, _ = rows["vaskor_core"]
    for reader in READERS[1:]:
        record("stream", "L2-book updates per second", reader, rate / rows[reader][0])
        record("stream", "L2-book latency, median", reader, rows[reader][1] / p50)
    print(f"  vaskor_core vs best Python client: throughput x{rate / best_rate:.2f}, "
          f"p50 latency x{best_p50 / p50:.2f} (above 1 is better)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
