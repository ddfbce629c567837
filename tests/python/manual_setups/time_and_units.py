"""The exchange that docs/concepts/time-and-units.md talks to: one candle-snapshot window
holding one hourly BTC candle, as the page shows it."""

CANDLE = {"t": 1700002800000, "T": 1700006399999, "s": "BTC", "i": "1h",
          "o": "36500.0", "c": "36620.5", "h": "36700.0", "l": "36410.5", "v": "812.40251", "n": 9410}


def setup(stage):
    stage.exchange({"/info": [{"status": 200, "body": [CANDLE]}]})


SETUPS = {"docs/concepts/time-and-units.md": setup}
