"""The rows that bench/compare_libcs.py times, run by the interpreter under test with an
installed wheel of the module; prints one JSON object of row -> figure. Run as

    python libc_rows.py records
    python libc_rows.py candles COUNT     (an HTTPS server for the REST endpoint is running)
    python libc_rows.py book COUNT
    python libc_rows.py stream COUNT      (a WSS server for the stream endpoint is running)

Records are the best of several timed loops, in nanoseconds per operation. Queries and stream
updates are the CPU time of this process (every thread of it) per query or update, the median
over COUNT for queries and the mean for updates: the servers run in other processes, and the
readers' time is what the C library can change. (The stream's rate is not a row: the server, a
Python process, sets it.)"""

import json
import statistics
import sys
import time
import timeit

import vaskor_core as vc


def best_ns(stmt, setup_globals, number=20_000, repeat=15):
    timer = timeit.Timer(stmt, globals=setup_globals)
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def records():
    btc = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
    levels = [(100.0 - i * 0.5, 1.0 + i, 101.0 + i * 0.5, 1.0 + i) for i in range(20)]
    bids20 = [vc.BookLevel(b, s) for b, s, _, _ in levels]
    asks20 = [vc.BookLevel(a, s) for _, _, a, s in levels]
    g = dict(vc=vc, btc=btc, bids20=bids20, asks20=asks20, buy=vc.OrderSide.Buy,
             quote=vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 1), book20=vc.OrderBook(btc, bids20, asks20, 1),
             ctx=vc.StrategyContext(1000))
    rows = {
        "Bar(...)": "vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 1)",
        "QuoteTick(...)": "vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 1)",
        "quote.bid_price": "quote.bid_price",
        "quote.spread_bps()": "quote.spread_bps()",
        "InstrumentId.parse": "vc.InstrumentId.parse('HYPERLIQUID:BTC.Perp')",
        "OrderBook(...), 20+20 levels": "vc.OrderBook(btc, bids20, asks20, 1)",
        "book.bids[0].price, 20 levels": "book20.bids[0].price",
        "limit_order + drain": "ctx.limit_order(btc, buy, 100.0, 1.0); ctx.drain_order_requests()",
    }
    return {f"records: {label} (ns)": best_ns(stmt, g) for label, stmt in rows.items()}


def query_cpu(call, count):
    call()  # the first query builds the trust store and warms the parser
    spent = []
    for _ in range(count):
        started = time.process_time_ns()
        call()
        spent.append(time.process_time_ns() - started)
    return statistics.median(spent)


def candles(count):
    client = vc.HyperliquidClient()
    got = client.fetch_candles("BTC", "1m", 1700000000000, 1700300000000)
    if len(got) != 5000:
        sys.exit(f"fetch_candles gave {len(got)} candles, not 5000")
    ns = query_cpu(lambda: client.fetch_candles("BTC", "1m", 1700000000000, 1700300000000), count)
    return {"readers: fetch_candles, 5,000 candles (ms CPU)": ns / 1e6}


def book(count):
    client = vc.HyperliquidClient()
    got = client.fetch_l2_book("BTC")
    if got is None or len(got.bids) != 20:
        sys.exit("fetch_l2_book did not give a book of 20 levels a side")
    return {"readers: fetch_l2_book, 20+20 levels (us CPU)": query_cpu(lambda: client.fetch_l2_book("BTC"), count) / 1e3}


def stream(count):
    handle = vc.HyperliquidClient().stream_l2_book("BTC")
    if handle.next_update(20_000) is None:  # the connection is made before the clock starts
        sys.exit("the stream gave no update")
    started = time.process_time_ns()
    mids = 0.0
    for _ in range(count):
        update = handle.next_update(20_000)
        if update is None:
            sys.exit("the stream stopped giving updates")
        mids += update.mid_price
    return {"stream: L2-book update, 20+20 levels (us CPU)": (time.process_time_ns() - started) / count / 1e3}


def main():
    mode = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    rows = {"records": records, "candles": lambda: candles(count), "book": lambda: book(count),
            "stream": lambda: stream(count)}[mode]()
    print(json.dumps(rows))


if __name__ == "__main__":
    main()
