"""What docs/troubleshooting.md talks to: a REST endpoint with the replies its examples ask
for, in order (the live exchange's refusals first), and a feed over TLS whose certificate the
page first does not trust (as behind an intercepting proxy) and then trusts through
SSL_CERT_FILE."""

import os

# The certificate file the page names; the feed's own CA takes its place.
CA_PLACEHOLDER = "/etc/ssl/certs/proxy-ca.pem"

RESTING = [{"body": {"status": "ok", "response": {"type": "order", "data": {"statuses": [{"resting": {"oid": oid}}]}}}}
           for oid in range(1, 1997)]
# The reply to the next order is lost after the exchange took it: it rests as order 1997.
LOST = {"status": 502, "body": "upstream timed out"}


def open_order(oid):
    return {"coin": "BTC", "side": "B", "limitPx": "40000.0", "sz": "0.001", "oid": oid, "timestamp": 1700000000000 + oid}


META = {"body": {"universe": [{"name": "ETH", "szDecimals": 4}, {"name": "BTC", "szDecimals": 5}]}}
# The live exchange's refusal of a signed action: its reason as a text.
REFUSED = {"body": {"status": "err", "response": "User or API Wallet 0x0000000000000000000000000000000000000000 does not exist."}}

SCRIPT = {
    "/info": [
        META,                                                                   # the refused trader
        {"body": {"BTC": "50000.0"}},                                           # its market order's mids
        {"body": "null"},                                                       # fetch_l2_book("btc")
        META,                                                                   # the trader of the grid
        {"body": [open_order(998), open_order(999), open_order(1000)]},         # room(): three rest
        *[{"body": [open_order(oid) for oid in (998, 999, *range(1000, 1998))]}] * 3,  # 1000 rest, the lost one too
    ],
    "/exchange": [REFUSED] * 4 + RESTING + [LOST],                              # two orders and two cancels; the grids
}


def setup(stage):
    stage.exchange(SCRIPT)
    stage.stream("--mode", "paced", "--count", "3")
    stage.substitute(CA_PLACEHOLDER, os.environ["SSL_CERT_FILE"])
    # The system's store does not know the feed's CA: the page starts out untrusted.
    stage.monkeypatch.delenv("SSL_CERT_FILE")


SETUPS = {"docs/troubleshooting.md": setup}
