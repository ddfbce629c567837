"""The scripted exchange behind docs/guides/market-data.md: the REST replies in the order the
page's examples ask for them, and a feed that sends five books of BTC once subscribed."""

HOUR_MS = 3_600_000
START_MS = 1_699_999_200_000  # 2023-11-14 22:00 UTC


def candle(t, o, h, l, c, v, n):
    # As the exchange sends it; the close time, coin and interval keys are not read.
    return {"t": t, "T": t + HOUR_MS - 1, "s": "BTC", "i": "1h", "o": o, "c": c, "h": h, "l": l, "v": v, "n": n}


def level(px, sz, n):
    return {"px": px, "sz": sz, "n": n}


REPLIES = [
    # fetch_meta()
    {"body": {"universe": [{"name": "BTC", "szDecimals": 5, "maxLeverage": 40},
                           {"name": "ETH", "szDecimals": 4, "maxLeverage": 25},
                           {"name": "HYPE", "szDecimals": 2}],
              "collateralToken": 0}},
    # fetch_all_perp_metas()
    {"body": [{"universe": [{"name": "BTC", "szDecimals": 5, "maxLeverage": 40},
                            {"name": "ETH", "szDecimals": 4, "maxLeverage": 25},
                            {"name": "HYPE", "szDecimals": 2}],
               "collateralToken": 0},
              {"universe": [{"name": "test:ABC", "szDecimals": 3, "maxLeverage": 10}], "collateralToken": 0}]},
    # fetch_spot_meta()
    {"body": {"tokens": [{"name": "USDC", "szDecimals": 8, "weiDecimals": 8, "index": 0,
                          "tokenId": "0x6d1e7cde53ba9467b783cb7c530ce054", "isCanonical": True, "fullName": None},
                         {"name": "PURR", "szDecimals": 0, "weiDecimals": 5, "index": 1,
                          "tokenId": "0xc1fb593aeffbeb02f85e0308e9956a90", "isCanonical": True, "fullName": None}],
              "universe": [{"name": "PURR/USDC", "tokens": [1, 0], "index": 0, "isCanonical": True}]}},
    # fetch_outcome_meta()
    {"body": {"outcomes": [{"outcome": 123, "name": "Rain in Paris on Friday",
                            "description": "Settles on the city's official record.",
                            "sideSpecs": [{"name": "Yes"}, {"name": "No"}]}]}},
    # fetch_l2_book("BTC"), then a coin the exchange does not know
    {"body": {"coin": "BTC", "time": 1_700_000_000_000,
              "levels": [[level("67000.0", "1.5", 3), level("66999.0", "2.5", 5)],
                         [level("67001.0", "1.0", 2), level("67002.0", "2.0", 4)]]}},
    {"body": "null"},
    # fetch_candles("BTC", "1h", ...): one window covers the three hours
    {"body": [candle(START_MS, "36500.0", "36650.0", "36480.0", "36600.5", "1234.56", 9876),
              candle(START_MS + HOUR_MS, "36600.5", "36720.0", "36590.0", "36700.0", "987.65", 8765),
              candle(START_MS + 2 * HOUR_MS, "36700.0", "36710.0", "36420.0", "36450.0", "1500.0", 10234)]},
    # fetch_meta() turned away, then fetch_l2_book("BTC") answered with an error object
    {"status": 429, "body": "rate limited"},
    {"body": {"error": "unknown request"}},
]


def setup(stage):
    stage.exchange(REPLIES)
    stage.stream("--mode", "paced", "--count", "5")


SETUPS = {"docs/guides/market-data.md": setup}
