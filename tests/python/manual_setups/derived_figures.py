"""The exchange behind docs/concepts/derived-figures.md: five order-book snapshots with an
empty side, zeros and NaN, then open orders and fills of a zero and a NaN size or price,
in the order the page's examples ask for them."""


def level(px, sz):
    return {"px": px, "sz": sz, "n": 1}


def book(bids, asks):
    return {"body": {"coin": "BTC", "time": 1_700_000_000_000, "levels": [bids, asks]}}


def open_order(oid, size):
    return {"coin": "BTC", "side": "B", "limitPx": "100.0", "sz": size, "oid": oid, "timestamp": 1_700_000_000_000}


def fill(price, size, tid):
    return {"coin": "BTC", "px": price, "sz": size, "side": "B", "time": 1_700_000_100_000, "oid": 1, "tid": tid,
            "fee": "0.1"}


REPLIES = [
    # fetch_l2_book("BTC"), once per case
    book([level("100.0", "2.0")], []),                      # bids only
    book([], [level("101.0", "2.0")]),                      # asks only
    book([], []),                                           # empty
    book([level("0.0", "0.0")], [level("101.0", "0.0")]),   # zeros
    book([level("NaN", "NaN")], [level("101.0", "2.0")]),   # NaN
    # get_open_orders(), then get_fills()
    {"body": [open_order(7, "0.0"), open_order(8, "NaN")]},
    {"body": [fill("100.0", "0.0", 1), fill("NaN", "1.0", 2)]},
]


def setup(stage):
    stage.exchange(REPLIES)


SETUPS = {"docs/concepts/derived-figures.md": setup}
