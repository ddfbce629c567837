"""The manual's advice on orders whose reply was lost, run as the pages write it on the cases
that broke the advice before: the trading guide's search for a lost order (a market order is
found among the fills, where the open orders never show it), the troubleshooting page's room
under the open-order limit (999 counted orders and one listed but never counted: no 1001st
resting order goes out), and the trading guide's journal of fills (two fills of one
millisecond, fills alike in every field, the same list again, and threads journaling at once)."""

import threading
import time
from collections import Counter

import pytest

from manual_recipes import definitions

TRADING = "docs/guides/trading.md"
TROUBLESHOOTING = "docs/troubleshooting.md"
KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
META = {"body": {"universe": [{"name": "ETH", "szDecimals": 4}, {"name": "BTC", "szDecimals": 5}]}}
LOST = {"status": 502, "body": "upstream timed out"}


def resting(oid):
    return {"body": {"status": "ok", "response": {"type": "order", "data": {"statuses": [{"resting": {"oid": oid}}]}}}}


def open_order(oid, time_ms, coin="BTC", side="B", size="0.01"):
    return {"coin": coin, "side": side, "limitPx": "49000.0", "sz": size, "oid": oid, "timestamp": time_ms}


def fill(oid, time_ms, coin="BTC", side="B", size="0.01", price="50000.0"):
    return {"coin": coin, "px": price, "sz": size, "side": side, "time": time_ms, "oid": oid, "tid": oid, "fee": "0.25"}


NOW = time.time_ns() // 1_000_000
KNOWN = 77          # an order of the program's own, placed a moment before
# (what the exchange lists after the lost order; the order ids the search must find there)
SEARCHES = {
    "a market order that filled at once":
        ([open_order(KNOWN, NOW)], [fill(80, NOW + 5), fill(KNOWN, NOW + 3)], [], [80]),
    "a limit order that rests":
        ([open_order(KNOWN, NOW), open_order(79, NOW + 5)], [], [79], []),
    "a limit order that filled in part and rests":
        ([open_order(79, NOW + 5, size="0.004")], [fill(79, NOW + 9, size="0.006")], [79], [79]),
    "one that filled between the two reads":
        ([], [fill(79, NOW + 9)], [], [79]),
    "only what is older, known, or of another coin or side":
        ([open_order(70, NOW - 61_000), open_order(71, NOW, side="A")],
         [fill(KNOWN, NOW + 1), fill(72, NOW, coin="ETH"), fill(73, NOW, side="A")], [], []),
}


@pytest.mark.parametrize("listed, filled, found_listed, found_filled", SEARCHES.values(), ids=SEARCHES.keys())
def test_the_search_finds_a_lost_order_among_the_open_orders_and_the_fills(
        vc, scripted_exchange, listed, filled, found_listed, found_filled):
    traces = definitions(TRADING, "traces")["traces"]
    server = scripted_exchange({"/info": [META, {"body": {"BTC": "50000.0"}}, {"body": listed}, {"body": filled}],
                                "/exchange": [LOST]})
    trader = vc.HyperliquidTrader(KEY, testnet=True)
    since_ms = time.time_ns() // 1_000_000 - 60_000
    with pytest.raises(RuntimeError, match="^market order: Request error: HTTP 502 Bad Gateway"):
        trader.place_market_order("BTC", True, 0.01)
    found = traces(trader, "BTC", True, since_ms, {KNOWN})
    assert [[record.order_id for record in records] for records in found] == [found_listed, found_filled]
    # The open orders are read before the fills, so an order that fills between them is found.
    assert [request["body"] for request in server.requests() if request["path"] == "/info"][-2:] == [
        f'{{"type":"openOrders","user":"{trader.address()}"}}', f'{{"type":"userFills","user":"{trader.address()}"}}']


@pytest.mark.parametrize("arrived", [True, False], ids=["listed", "still on its way"])
def test_room_refuses_the_1001st_resting_order_when_a_lost_one_is_not_counted(vc, scripted_exchange, arrived):
    room = definitions(TROUBLESHOOTING, "room")["room"]
    listed = [open_order(oid, NOW) for oid in range(1, 1001 if arrived else 1000)]
    server = scripted_exchange({"/info": [META] + [{"body": listed}] * 3,
                                "/exchange": [resting(oid) for oid in range(1, 1000)] + [LOST, resting(1001)]})
    trader = vc.HyperliquidTrader(KEY, testnet=True)
    for step in range(999):
        trader.place_limit_order("BTC", True, 0.001, 40_000.0 - step)
    with pytest.raises(RuntimeError, match="HTTP 502"):
        trader.place_limit_order("BTC", True, 0.001, 39_000.0)
    unfound = 1                                   # the order whose call raised, not searched for
    assert (trader.open_order_count(), trader.can_place_order()) == (999, True)   # the trader would send
    assert room(trader, unfound) == 0
    # Once a search has found it listed, the listed number holds the limit by itself; while it is
    # on its way, only `unfound` does.
    assert room(trader) == (0 if arrived else 1)
    for _ in range(room(trader, unfound)):
        trader.place_limit_order("BTC", True, 0.001, 38_000.0)
    assert sum(request["path"] == "/exchange" for request in server.requests()) == 1000


class Journal:
    """Stands in for TradeMonitor: keeps what record_live_fill was given, by all a fill carries,
    and gives other threads a chance to run while it writes."""

    def __init__(self, fill_key):
        self.fill_key = fill_key
        self.rows = Counter()

    def record_live_fill(self, fill):
        time.sleep(0)
        self.rows[self.fill_key(fill)] += 1


def test_each_fill_is_journaled_once(vc, scripted_exchange, frequent_switches):
    T = NOW
    first = [fill(81, T), fill(82, T + 1)]
    # One more fill of the last millisecond recorded, and two fills of one order alike in all.
    second = [fill(83, T + 1, side="A"), fill(84, T + 2), fill(84, T + 2), *first]
    many = [fill(100 + n % 5, T + 10 + n // 20) for n in range(400)]     # alike by fours
    listings = [first, second, second, many + second]
    scripted_exchange({"/info": [META] + [{"body": listing} for listing in listings]})
    trader = vc.HyperliquidTrader(KEY, testnet=True)
    fills = [trader.get_fills(limit=10_000) for _ in listings]

    page = definitions(TRADING, "journal_fills", "fill_key", "journaled", "journal_lock")
    journal = Journal(page["fill_key"])
    assert [page["journal_fills"](journal, listing) for listing in fills[:3]] == [2, 3, 0]
    # Threads journaling the longest list (and what came before it) at once record each fill once.
    threads = [threading.Thread(target=page["journal_fills"], args=(journal, listing))
               for listing in fills * 4]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert journal.rows == Counter(map(page["fill_key"], fills[-1]))
    assert sum(journal.rows.values()) == 405
