"""TradeMonitor and its records against a PostgreSQL server the session starts."""

import math
import time

import pytest

import vaskor_core as vc


@pytest.fixture
def monitor(pg_url):
    return vc.TradeMonitor(pg_url)


@pytest.fixture
def both_networks(pg_url):
    return vc.TradeMonitor(pg_url), vc.TradeMonitor(pg_url, testnet=True, pool_size=2)


# ---- construction


def test_construction_failures_show_only_the_outer_message(pg_server):
    pg_server.create_role("tm_user", "tm-right-pass")
    db = pg_server.create_database(owner="tm_user")
    cases = [
        ("postgresql://postgres@127.0.0.1:1/x", 4, "failed to connect to database"),
        ("host=127.0.0.1 hunter2", 4, "invalid connection string"),
        (pg_server.url(db, "tm_user", "hunter2-wrong"), 4, "failed to connect to database"),
        (pg_server.url(db) + "?sslmode=require", 4, "failed to connect to database"),
        (pg_server.url(db), 0, "failed to create trade monitor connection pool"),
    ]
    for connection_string, pool_size, message in cases:
        with pytest.raises(RuntimeError) as failure:
            vc.TradeMonitor(connection_string, pool_size=pool_size)
        assert str(failure.value) == "TradeMonitor::new: " + message
    vc.TradeMonitor(pg_server.url(db, "tm_user", "tm-right-pass"))
    with pytest.raises(OverflowError):
        vc.TradeMonitor(pg_server.url(db), pool_size=-1)
    with pytest.raises(TypeError, match="^argument 'testnet': "):
        vc.TradeMonitor(pg_server.url(db), testnet=1)


def test_construction_creates_the_tables_once_and_keeps_one_idle_connection(pg_server, pg_db):
    first = vc.TradeMonitor(pg_server.url(pg_db))
    second = vc.TradeMonitor(pg_server.keyvalue(pg_db), testnet=True)
    assert pg_server.psql("SELECT state FROM pg_stat_activity WHERE datname = '%s' AND pid <> pg_backend_pid() "
                          "AND backend_type = 'client backend'" % pg_db) == [["idle"], ["idle"]]
    assert pg_server.scalar("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes "
                            "WHERE tablename IN ('hl_orders', 'hl_fills')", pg_db) == (
        "hl_fills_pkey,hl_orders_pkey,idx_hl_fills_cloid,idx_hl_fills_coin,idx_hl_orders_cloid,idx_hl_orders_coin,"
        "idx_hl_orders_status")
    # The URL and key=value forms reach the same database.
    first.record_order("c1", "BTC", "buy", "limit", 1.0)
    assert [o.cloid for o in vc.TradeMonitor(pg_server.keyvalue(pg_db)).get_orders()] == ["c1"]
    assert repr(first) == str(first) == "TradeMonitor(testnet=false)"
    assert repr(second) == "TradeMonitor(testnet=true)"
    assert (first.is_testnet(), second.is_testnet()) == (False, True)


def test_class_and_method_documentation():
    assert vc.TradeMonitor.__text_signature__ == "(connection_string, testnet=False, pool_size=4)"
    expected = {
        "record_order": "($self, cloid, coin, side, order_type, size, price=None, reduce_only=False)",
        "update_order_status": "($self, cloid, status, order_id=None, filled_size=0.0, avg_fill_price=None)",
        "record_fill": "($self, order_id, coin, side, price, size, fee, cloid=None)",
        "record_live_fill": "($self, fill)",
        "get_open_orders": "($self)",
        "get_orders": "($self, coin=None, limit=100)",
        "get_fills": "($self, coin=None, limit=100)",
        "get_pnl_summary": "($self, coin=None)",
        "is_testnet": "($self)",
    }
    for name, signature in expected.items():
        assert getattr(vc.TradeMonitor, name).__text_signature__ == signature, name
    assert vc.TradeMonitor.record_fill.__doc__.splitlines() == [
        "Record a fill received from the exchange.", "", "Parameters", "----------", "order_id : int", "coin : str",
        'side : str    \u2014 "buy" or "sell"', "price : float", "size : float", "fee : float", "cloid : str | None"]
    assert vc.TradeMonitor.update_order_status.__doc__.splitlines()[5] == (
        'status : str       \u2014 "open" | "filled" | "canceled" | "rejected"')
    assert vc.TradeMonitor.record_order.__doc__.splitlines()[4:8] == [
        "cloid : str        \u2014 client order id", "coin : str", 'side : str         \u2014 "buy" or "sell"',
        'order_type : str   \u2014 "market", "limit", "post_only"']
    assert vc.TradeMonitor.record_live_fill.__doc__ == (
        "Convenience: record a live fill returned by `HyperliquidTrader.get_fills()`.")
    assert vc.TradeMonitor.get_pnl_summary.__doc__ == (
        "Return per-coin realized PnL summary, optionally filtered to one coin.")
    assert vc.TradeMonitor.is_testnet.__doc__ is None
    for cls in (vc.DbOrderRecord, vc.DbFillRecord, vc.PnlSummary):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()


# ---- orders


def test_a_recorded_order_is_open_until_filled(monitor):
    before = int(time.time())
    assert monitor.record_order("c1", "BTC", "buy", "limit", 1.5, price=50000.0) is None
    [order] = monitor.get_open_orders()
    after = int(time.time())
    assert before <= order.time_epoch_secs <= after
    assert (order.cloid, order.order_id, order.coin, order.side, order.order_type) == ("c1", None, "BTC", "buy",
                                                                                      "limit")
    assert (order.size, order.price, order.reduce_only, order.status) == (1.5, 50000.0, False, "submitted")
    assert (order.filled_size, order.avg_fill_price, order.is_testnet) == (0.0, None, False)
    assert order.is_open() and order.remaining_size() == 1.5
    assert repr(order) == "DbOrderRecord(cloid='c1', coin='BTC', side='buy', sz=1.500000, status='submitted')"

    assert monitor.update_order_status("c1", "filled", order_id=77, filled_size=1.5, avg_fill_price=49999.5) == 1
    assert monitor.get_open_orders() == []
    [order] = monitor.get_orders()
    assert (order.status, order.order_id, order.filled_size, order.avg_fill_price) == ("filled", 77, 1.5, 49999.5)
    assert not order.is_open()
    # No order id keeps the stored one; no average price stores NULL.
    assert monitor.update_order_status("c1", "open", filled_size=0.5) == 1
    [order] = monitor.get_open_orders()
    assert (order.order_id, order.filled_size, order.avg_fill_price) == (77, 0.5, None)


def test_status_updates_reach_rows_of_both_networks_and_nothing_else(both_networks):
    mainnet, testnet = both_networks
    mainnet.record_order("shared", "ETH", "sell", "market", 2.0, reduce_only=True)
    testnet.record_order("shared", "ETH", "sell", "market", 2.0)
    assert mainnet.update_order_status("never-recorded", "open") == 0
    assert testnet.update_order_status("shared", "canceled") == 2
    assert [o.status for o in mainnet.get_orders() + testnet.get_orders()] == ["canceled", "canceled"]
    assert mainnet.get_orders()[0].reduce_only is True


def test_update_refuses_none_as_filled_size_before_writing(monitor):
    monitor.record_order("c1", "BTC", "buy", "limit", 1.0)
    with pytest.raises(TypeError, match="^argument 'filled_size': "):
        monitor.update_order_status("c1", "filled", filled_size=None)
    assert monitor.get_orders()[0].status == "submitted"


def test_open_means_exactly_submitted_or_open(monitor):
    for cloid, status in [("a", "open"), ("b", "Open"), ("c", "submitted "), ("d", "submitted")]:
        monitor.record_order(cloid, "BTC", "buy", "limit", 1.0)
        monitor.update_order_status(cloid, status)
    assert sorted(o.cloid for o in monitor.get_open_orders()) == ["a", "d"]
    assert {o.cloid: o.is_open() for o in monitor.get_orders()} == {"a": True, "b": False, "c": False, "d": True}


def test_recording_again_adds_a_row_newest_first(monitor):
    monitor.record_order("c1", "BTC", "buy", "limit", 1.0)
    monitor.record_order("c1", "BTC", "buy", "limit", 2.0)
    assert [o.size for o in monitor.get_orders()] == [2.0, 1.0]
    assert [o.size for o in monitor.get_orders(limit=1)] == [2.0]
    assert monitor.get_orders(limit=0) == []
    assert monitor.get_orders(coin="ETH") == [] and len(monitor.get_orders(coin="BTC")) == 2
    assert monitor.get_orders(coin="") == []
    with pytest.raises(RuntimeError, match="^get_orders: ERROR: LIMIT must not be negative$"):
        monitor.get_orders(limit=-1)
    with pytest.raises(RuntimeError, match="^get_fills: ERROR: LIMIT must not be negative$"):
        monitor.get_fills(limit=-1)


def test_remaining_size_goes_negative_when_overfilled(monitor):
    monitor.record_order("c1", "BTC", "buy", "limit", 1.0)
    monitor.update_order_status("c1", "filled", filled_size=1.25)
    assert monitor.get_orders()[0].remaining_size() == -0.25


def test_texts_are_stored_whole(monitor):
    monitor.record_order("it's", "BTC'); DROP TABLE hl_orders; --", "buy", "limit", 1.0)
    [order] = monitor.get_orders()
    assert (order.cloid, order.coin) == ("it's", "BTC'); DROP TABLE hl_orders; --")
    with pytest.raises(RuntimeError, match="^record_order: failed to record order$"):
        monitor.record_order("a\0b", "BTC", "buy", "limit", 1.0)  # refused, not cut at the NUL
    assert len(monitor.get_orders()) == 1


# ---- fills and profit and loss


def test_fills_are_recorded_each_time(monitor):
    monitor.record_fill(42, "BTC", "sell", 112.5, 0.5, 0.125, cloid="c9")
    monitor.record_fill(42, "BTC", "sell", 112.5, 0.5, 0.125, cloid="c9")
    fills = monitor.get_fills()
    assert len(fills) == 2 and fills[0].time_epoch_secs >= fills[1].time_epoch_secs
    fill = fills[0]
    assert (fill.order_id, fill.coin, fill.side, fill.price, fill.size, fill.fee, fill.cloid, fill.is_testnet) == (
        42, "BTC", "sell", 112.5, 0.5, 0.125, "c9", False)
    assert fill.notional() == 56.25
    assert repr(fill) == "DbFillRecord(coin='BTC', side='sell', sz=0.500000, px=112.5000, fee=0.1250)"
    monitor.record_fill(-5, "ETH", "buy", 1.0, 1.0, 0.0)
    assert monitor.get_fills(coin="ETH")[0].cloid is None
    assert monitor.get_fills(coin="ETH")[0].order_id == -5
    assert len(monitor.get_fills(limit=2)) == 2
    with pytest.raises(OverflowError):
        monitor.record_fill(2**63, "ETH", "buy", 1.0, 1.0, 0.0)


def test_record_live_fill_takes_only_fill_records(monitor):
    monitor.record_fill(1, "BTC", "buy", 1.0, 1.0, 0.0)
    with pytest.raises(TypeError, match="^argument 'fill': 'DbFillRecord' object cannot be converted to "
                                        "'FillRecord'$"):
        monitor.record_live_fill(monitor.get_fills()[0])
    with pytest.raises(TypeError, match="^argument 'fill': 'NoneType' object cannot be converted to 'FillRecord'$"):
        monitor.record_live_fill(None)


def test_pnl_summary_per_coin(monitor):
    monitor.record_fill(1, "BTC", "buy", 100.0, 1.0, 0.1)
    monitor.record_fill(2, "BTC", "sell", 110.0, 1.0, 0.1)
    monitor.record_fill(3, "ETH", "buy", 10.0, 2.0, 0.05)
    monitor.record_fill(4, "ETH", "Buy", 99.0, 9.0, 0.2)  # neither side: only its fee counts
    btc, eth = monitor.get_pnl_summary()
    assert (btc.coin, btc.buy_notional, btc.sell_notional, btc.realized_pnl) == ("BTC", 100.0, 110.0, 10.0)
    assert math.isclose(btc.total_fee, 0.2) and math.isclose(btc.net_pnl, 9.8)
    assert (eth.coin, eth.buy_notional, eth.sell_notional, eth.realized_pnl) == ("ETH", 20.0, 0.0, -20.0)
    assert math.isclose(eth.total_fee, 0.25)
    [only] = monitor.get_pnl_summary(coin="ETH")
    assert only.coin == "ETH"
    assert monitor.get_pnl_summary(coin="SOL") == []


def test_pnl_text_form(monitor):
    monitor.record_fill(1, "BTC", "buy", 100.0, 1.0, 0.125)
    monitor.record_fill(2, "BTC", "sell", 112.5, 1.0, 0.125)
    [pnl] = monitor.get_pnl_summary()
    assert repr(pnl) == "PnlSummary(coin='BTC', realized=12.5000, fee=0.2500, net=12.2500)"


def test_networks_never_see_each_others_rows(both_networks):
    mainnet, testnet = both_networks
    mainnet.record_order("m", "BTC", "buy", "limit", 1.0)
    mainnet.record_fill(1, "BTC", "buy", 1.0, 1.0, 0.0)
    for reads in (testnet.get_open_orders(), testnet.get_orders(), testnet.get_fills(), testnet.get_pnl_summary(),
                  testnet.get_orders("BTC"), testnet.get_fills("BTC"), testnet.get_pnl_summary("BTC")):
        assert reads == []
    testnet.record_fill(2, "BTC", "sell", 5.0, 1.0, 0.0)
    assert [f.order_id for f in mainnet.get_fills()] == [1]
    assert [f.is_testnet for f in testnet.get_fills()] == [True]


def test_row_times_round_down_to_the_second_also_before_1970(pg_server, pg_db, monitor):
    pg_server.psql("INSERT INTO hl_fills VALUES ('1969-12-31 23:59:59.5+00', 1, 'A', 'buy', 1, 1, 0, NULL, false),"
                   "('1970-01-01 00:00:00.5+00', 2, 'B', 'buy', 1, 1, 0, NULL, false)", pg_db)
    assert {f.coin: f.time_epoch_secs for f in monitor.get_fills()} == {"A": -1, "B": 0}


def test_a_server_gone_mid_way_fails_calls_until_it_is_back(own_pg_server):
    db = own_pg_server.create_database()
    monitor = vc.TradeMonitor(own_pg_server.url(db))
    monitor.record_order("c1", "BTC", "buy", "limit", 1.0)
    own_pg_server.stop()
    with pytest.raises(RuntimeError, match="^get_orders: could not open a new connection: "):
        monitor.get_orders()
    with pytest.raises(RuntimeError, match="^record_fill: could not open a new connection: "):
        monitor.record_fill(1, "BTC", "buy", 1.0, 1.0, 0.0)
    own_pg_server.restart()
    assert [o.cloid for o in monitor.get_orders()] == ["c1"]
