"""Reading Hyperliquid texts into records: the C++ readers (readers_bench, built with the
benchmarks) against Python's json.loads with the same field extraction, on the same texts
(an l2Book feed message with 20 levels per side, a candleSnapshot reply of 5000 candles),
measured in the same run."""

import json
import os
import pathlib
import re
import subprocess
import sys

from harness import ns_per_op, report


def book_message():
    sides = []
    for s in range(2):
        levels = []
        for i in range(20):
            px = 100000 - i if s == 0 else 100001 + i
            levels.append('{"px":"%d.5","sz":"%d.25","n":%d}' % (px, i + 1, i + 1))
        sides.append("[" + ",".join(levels) + "]")
    return '{"channel":"l2Book","data":{"coin":"BTC","time":1700000000123,"levels":[' + ",".join(sides) + "]}}"


def candle_reply():
    candles = []
    for i in range(5000):
        t = 1700000000000 + i * 60000
        base = 37000 + i % 100
        candles.append(
            '{"t":%d,"T":%d,"s":"BTC","i":"1m","o":"%d.5","c":"%d.5","h":"%d.5","l":"%d.5","v":"%d.125","n":%d}'
            % (t, t + 59999, base, base + 10, base + 20, base - 10, i % 50, i % 997))
    return "[" + ",".join(candles) + "]"


def read_book(text):
    message = json.loads(text)
    if message["channel"] != "l2Book":
        raise ValueError("not a book")
    data = message["data"]
    levels = [[(level["px"], level["sz"], level["n"]) for level in side] for side in data["levels"]]
    return data["coin"], data["time"], levels


def msgspec_book_reader():
    """msgspec's typed decoding of the same message: the Python baseline for the stream."""
    try:
        import msgspec
    except ImportError:
        return None

    class Level(msgspec.Struct):
        px: str
        sz: str
        n: int

    class Book(msgspec.Struct):
        coin: str
        time: int
        levels: list[list[Level]]

    class Message(msgspec.Struct):
        channel: str
        data: Book

    return msgspec.json.Decoder(Message).decode


def read_candles(text):
    return [(c["t"], c["o"], c["h"], c["l"], c["c"], c["v"], c["n"]) for c in json.loads(text)]


def cpp_results():
    build = os.environ.get("VASKOR_BUILD")
    if not build:
        return None
    exe = pathlib.Path(build) / "bench" / "adapters_hyperliquid" / "readers_bench"
    if not exe.is_file():
        return None
    out = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout
    match = re.search(r"^RESULT (.*)$", out, re.M)
    if not match:
        raise RuntimeError("readers_bench printed no RESULT line:\n" + out)
    return {key: float(value) for key, value in (item.split("=") for item in match.group(1).split())}


def main():
    book = book_message()
    candles = candle_reply()
    assert len(read_book(book)[2][1]) == 20
    assert len(read_candles(candles)) == 5000

    book_ns = ns_per_op("read_book(book)", number=5_000, repeat=5, globals={"read_book": read_book, "book": book})
    candles_ns = ns_per_op("read_candles(candles)", number=10, repeat=5,
                           globals={"read_candles": read_candles, "candles": candles})

    typed = msgspec_book_reader()
    typed_ns = ns_per_op("typed(book)", number=20_000, repeat=5, globals={"typed": typed, "book": book}) if typed else None

    cpp = cpp_results()
    if cpp is None:
        print("readers: readers_bench not found under $VASKOR_BUILD (configure with -DVASKOR_BUILD_BENCH=ON)")
        # The baselines alone; the C++ figures do not depend on the interpreter.
        report("Python json.loads + field extraction (and msgspec typed decoding)", [
            ("l2Book message, 20 levels/side", book_ns, []),
            ("candleSnapshot, 5000 candles", candles_ns, []),
        ] + ([("l2Book message, msgspec typed", typed_ns, [])] if typed_ns else []))
        return 0
    if int(cpp["l2book_bytes"]) != len(book) or int(cpp["candles_bytes"]) != len(candles):
        raise RuntimeError("readers_bench and this script read different texts")
    typed_row = [("msgspec typed", typed_ns)] if typed_ns else []
    report("C++ readers into records vs Python json.loads + field extraction (and msgspec typed decoding)", [
        ("l2Book message, 20 levels/side", cpp["l2book_ns"], [("Python", book_ns)] + typed_row),
        ("l2Book message to the stream's update", cpp["l2book_update_ns"], [("Python", book_ns)] + typed_row),
        ("candleSnapshot, 5000 candles", cpp["candles_ns"], [("Python", candles_ns)]),
    ])
    return 0


if __name__ == "__main__":
    sys.exit(main())
