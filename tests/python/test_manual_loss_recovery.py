"""The troubleshooting page's way back from a NaN day figure, run as the page writes it, while
other threads submit orders and report fills all the time.

The real day stays below the loss limit throughout, so every order admitted is one too many;
every fill reported must end up in the node's figure exactly once."""

import math
import threading

from manual_recipes import definitions

ROUNDS = 1000
FILLS = 2000


def test_rebuilding_the_day_admits_no_order_and_loses_no_fill(vc, btc, frequent_switches):
    node = vc.LiveNode(vc.LiveNodeConfig("day", vc.Venue.Simulated, max_daily_loss=5000.0))
    node.connect()
    node.start_trading()
    page = definitions("docs/troubleshooting.md", "report_fill", "rebuild_day", "fills_lock", "day_fills",
                       vc=vc, node=node, btc=btc)
    report_fill, rebuild_day, day_fills = page["report_fill"], page["rebuild_day"], page["day_fills"]
    sell, buy, market = vc.OrderSide.Sell, vc.OrderSide.Buy, vc.OrderType.Market

    def bad_fill_reaches_the_node(figure):
        """A NaN or +inf that went straight to the node while it was trading."""
        with page["fills_lock"]:
            day_fills.append(figure)
            node.on_fill(btc, sell, 48_000.0, 1.0, realized_pnl=figure)

    report_fill(sell, 46_000.0, 1.0, -4000.0)
    bad_fill_reaches_the_node(math.nan)
    done = threading.Event()
    admitted = []

    def submitter():
        while not done.is_set():
            try:
                admitted.append(node.submit_order(btc, buy, market, 0.1))
            except RuntimeError:
                pass

    def filler():
        for _ in range(FILLS):
            report_fill(sell, 47_000.0, 0.1, -1.0)

    def mend_bad_figure():
        with page["fills_lock"]:
            bad = next(index for index, pnl in enumerate(day_fills) if not math.isfinite(pnl))
            day_fills[bad] = -1500.0              # the bad fill's real profit

    threads = [threading.Thread(target=submitter), threading.Thread(target=filler)]
    for thread in threads:
        thread.start()
    try:
        for round in range(ROUNDS):
            mend_bad_figure()
            rebuild_day()
            node.start_trading()
            bad_fill_reaches_the_node(math.inf if round % 2 else math.nan)   # and again
    finally:
        done.set()
        for thread in threads:
            thread.join()

    assert admitted == []
    assert len(day_fills) == 2 + ROUNDS + FILLS
    mend_bad_figure()
    rebuild_day()
    assert node.daily_pnl() == -4000.0 - 1500.0 * (ROUNDS + 1) - FILLS
