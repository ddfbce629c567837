"""TimescaleConfig, TimescaleStore, PostgresEventStoreConfig and PostgresEventStore against a
PostgreSQL server the session starts, which preloads TimescaleDB. What TimescaleDB made is
read from its public information views."""

import subprocess
import sys

import pytest

import vaskor_core as vc
from conftest_pg import postgres_support

CONFIGS = [
    (vc.TimescaleConfig, "vaskor_timeseries", {"pool_size": 8, "batch_size": 5000, "flush_interval_ms": 100}),
    (vc.PostgresEventStoreConfig, "vaskor", {"batch_size": 1000, "pool_size": 4, "flush_interval_ms": 100}),
]


def connections(server, db):
    return server.psql("SELECT state FROM pg_stat_activity WHERE datname = '%s' AND pid <> pg_backend_pid() "
                       "AND backend_type = 'client backend'" % db)


# ---- configurations


@pytest.mark.parametrize("cls, dbname, defaults", CONFIGS)
def test_config_defaults_and_text_form(cls, dbname, defaults):
    config = cls()
    assert config.connection_string.startswith("postgresql://")
    assert config.connection_string.endswith("@localhost:5432/" + dbname)
    for name, value in defaults.items():
        assert getattr(config, name) == value
    same = cls(connection_string=None)
    assert same.connection_string == config.connection_string
    fields = ", ".join(f"{name}={value}" for name, value in defaults.items())
    user = config.connection_string[len("postgresql://"):].split(":")[0]
    assert repr(config) == (f"{cls.__name__}(connection_string='postgresql://{user}:***@localhost:5432/{dbname}', "
                            f"{fields})")
    assert str(config) == repr(config)


@pytest.mark.parametrize("cls, dbname, defaults", CONFIGS)
def test_config_arguments_and_setters_convert_like_arguments(cls, dbname, defaults):
    name = next(iter(defaults))
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        cls(**{name: None})
    config = cls("host=h", **{name: 7})
    assert config.connection_string == "host=h" and getattr(config, name) == 7
    setattr(config, name, 2**64 - 1)
    assert getattr(config, name) == 2**64 - 1
    with pytest.raises(OverflowError):
        setattr(config, name, -1)
    with pytest.raises(TypeError, match="^argument 'connection_string': "):
        config.connection_string = None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del config.flush_interval_ms
    config.connection_string = "host=other"
    assert config.connection_string == "host=other"


@pytest.mark.parametrize("cls", [vc.TimescaleConfig, vc.PostgresEventStoreConfig])
@pytest.mark.parametrize("connection_string, shown", [
    ("postgresql://trader:hunter2@db:5432/x", "postgresql://trader:***@db:5432/x"),
    ("postgres://trader:hun@ter2@db/x", "postgres://trader:***@db/x"),
    ("postgresql://db/x?user=trader&password=hunter2", "postgresql://db/x?user=trader&password=***"),
    ("host=db user=trader password=hunter2 dbname=x", "host=db user=trader password=*** dbname=x"),
    ("host=db password='hunter2 with blanks' dbname=x", "host=db password=*** dbname=x"),
    ("host=db password hunter2", "host=db password ***"),
])
def test_config_text_form_never_shows_the_password(cls, connection_string, shown):
    config = cls(connection_string)
    assert config.connection_string == connection_string  # kept as given
    text = repr(config)
    assert f"connection_string='{shown}'" in text
    assert "hunter2" not in text and "ter2" not in text


# ---- TimescaleStore


def test_timescale_store_construction_failures():
    with pytest.raises(RuntimeError, match=r"^Failed to connect to TimescaleDB: could not open a new connection: .*"
                                           r"Connection refused"):
        vc.TimescaleStore(vc.TimescaleConfig("postgresql://postgres@127.0.0.1:1/x"))
    with pytest.raises(RuntimeError, match=r'^Failed to connect to TimescaleDB: invalid connection string: '
                                           r'missing "=" after "\.\.\."'):
        vc.TimescaleStore(vc.TimescaleConfig("host=127.0.0.1 hunter2"))
    with pytest.raises(RuntimeError, match="^Failed to connect to TimescaleDB: failed to create TimescaleDB "
                                           "connection pool$"):
        vc.TimescaleStore(vc.TimescaleConfig("host=127.0.0.1", pool_size=0))
    with pytest.raises(TypeError, match="^argument 'config': 'PostgresEventStoreConfig' object cannot be converted "
                                        "to 'TimescaleConfig'$"):
        vc.TimescaleStore(vc.PostgresEventStoreConfig())


@pytest.fixture
def ts_store(timescale, pg_db):
    store = vc.TimescaleStore(vc.TimescaleConfig(timescale.url(pg_db)))
    return store, timescale, pg_db


@pytest.fixture(params=["timescaledb", "plain"])
def market_store(request, pg_server):
    """The store on TimescaleDB, and on plain PostgreSQL: a role that may not create the
    extension, on the same server."""
    if request.param == "timescaledb":
        db = pg_server.create_database()
        url = pg_server.url(db)
    else:
        db, url = pg_server.create_plain_database()
    yield vc.TimescaleStore(vc.TimescaleConfig(url)), pg_server, db
    pg_server.drop_database(db)


MARKET_TABLES = sorted(["market_ticks", "trades", "order_book_snapshots", "quotes", "funding_rates", "indicators",
                        "executions", "execution_slices", "strategy_performance", "portfolio_positions",
                        "capital_allocations", "netting_results", "risk_var", "stress_tests", "portfolio_greeks",
                        "risk_limits", "risk_reports"])
# Every relation with its kind, and every index: what applying the schema again must keep.
RELATIONS = ("SELECT relname, relkind::text FROM pg_class WHERE relnamespace = 'public'::regnamespace "
             "UNION ALL SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1, 2")


def test_without_the_extension_the_store_keeps_its_tables_and_applies_them_again(pg_server):
    db, url = pg_server.create_plain_database()
    store = vc.TimescaleStore(vc.TimescaleConfig(url))
    relations = pg_server.psql(RELATIONS, db)
    assert [name for name, kind in relations if kind == "r"] == MARKET_TABLES
    assert len([name for name, kind in relations if kind.startswith("CREATE INDEX idx_")]) == 17
    assert pg_server.scalar("SELECT count(*) FROM pg_extension WHERE extname = 'timescaledb'", db) == "0"
    assert connections(pg_server, db) == [["idle"]]
    vc.TimescaleStore(vc.TimescaleConfig(url))
    assert pg_server.psql(RELATIONS, db) == relations
    del store


@pytest.fixture
def unpreloaded_pg_server():
    server = postgres_support.PostgresServer(preload_timescaledb=False)
    try:
        server.start()
        yield server
    finally:
        server.destroy()


def test_a_server_that_does_not_preload_the_extension_still_gives_a_working_store(unpreloaded_pg_server):
    # Such a server ends the session that loads the extension's library.
    server = unpreloaded_pg_server
    db = server.create_database()
    store = vc.TimescaleStore(vc.TimescaleConfig(server.url(db)))
    assert connections(server, db) == [["idle"]]
    store.insert_quote(0, "HL", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
    store.insert_quote(0, "HL", "BTC", "Perp", 3.0, 1.0, 4.0, 1.0)
    assert server.psql("SELECT bid_price, ask_price FROM quotes", db) == [["3", "4"]]
    assert [row[0] for row in server.psql(RELATIONS, db) if row[1] == "r"] == MARKET_TABLES
    assert server.scalar("SELECT count(*) FROM pg_extension WHERE extname = 'timescaledb'", db) == "0"


def test_tables_begun_without_the_extension_become_hypertables_with_their_rows(unpreloaded_pg_server):
    server = unpreloaded_pg_server
    db = server.create_database()
    store = vc.TimescaleStore(vc.TimescaleConfig(server.url(db)))
    for second in range(3):
        store.insert_quote(1_700_000_000 + second, "HL", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
    del store
    server.start_preloading_timescaledb()
    for _ in range(2):  # the second time finds everything in place
        vc.TimescaleStore(vc.TimescaleConfig(server.url(db)))
        assert [row[0] for row in server.psql(
            "SELECT hypertable_name FROM timescaledb_information.hypertables ORDER BY 1", db)] == sorted(MARKET_TABLES)
        assert server.psql("SELECT extract(epoch FROM time)::bigint FROM quotes ORDER BY time", db) == [
            ["1700000000"], ["1700000001"], ["1700000002"]]
        assert server.scalar("SELECT count(*) FROM ONLY quotes", db) == "0"  # the rows live in its chunks


def test_timescale_store_keeps_one_idle_connection_and_ignores_batching_settings(timescale, pg_db):
    config = vc.TimescaleConfig(timescale.url(pg_db), batch_size=10**9, flush_interval_ms=10**9)
    store = vc.TimescaleStore(config)
    config.connection_string = "postgresql://postgres@127.0.0.1:1/gone"  # the store kept its own copy
    assert connections(timescale, pg_db) == [["idle"]]
    store.insert_quote(1_700_000_000, "HYPERLIQUID", "BTC", "Perp", 100.0, 1.0, 101.0, 2.0)
    assert timescale.scalar("SELECT count(*) FROM quotes", pg_db) == "1"  # written at once
    assert connections(timescale, pg_db) == [["idle"]]


def test_quote_upsert_keeps_the_first_instrument_type(market_store):
    store, server, db = market_store
    store.insert_quote(0, "HYPERLIQUID", "BTC", "Perp", 100.0, 1.0, 101.0, 2.0)
    store.insert_quote(0, "HYPERLIQUID", "BTC", "Spot", 99.5, 3.0, 100.5, 4.0)
    store.insert_quote(60, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
    assert server.psql("SELECT time, instrument_type, bid_price, bid_size, ask_price, ask_size FROM quotes "
                       "ORDER BY time", db) == [
        ["1970-01-01 00:00:00+00", "Perp", "99.5", "3", "100.5", "4"],
        ["1970-01-01 00:01:00+00", "Perp", "1", "1", "2", "1"]]


def test_trade_insert_skips_repeats_and_needs_a_trade_id(market_store):
    store, server, db = market_store
    store.insert_trade(10, "HYPERLIQUID", "ETH", "Perp", "buy", 2000.0, 0.5, trade_id="t1", is_buyer_maker=True)
    store.insert_trade(10, "HYPERLIQUID", "ETH", "Perp", "sell", 1.0, 1.0, "t1", False)
    store.insert_trade(10, "HYPERLIQUID", "ETH", "Perp", "sell", 2001.0, 0.25, "t2")
    assert server.psql("SELECT trade_id, side, price, size, coalesce(is_buyer_maker::text, 'null') FROM trades "
                       "ORDER BY trade_id", db) == [["t1", "buy", "2000", "0.5", "true"],
                                                    ["t2", "sell", "2001", "0.25", "null"]]
    with pytest.raises(RuntimeError, match=r'^Failed to insert trade: ERROR: null value in column "trade_id"'):
        store.insert_trade(11, "HYPERLIQUID", "ETH", "Perp", "buy", 1.0, 1.0)
    store.insert_trade(12, "HYPERLIQUID", "ETH", "Perp", "buy", 1.0, 1.0, "t3")  # still usable


def test_candle_upsert_overwrites_with_absent_values(market_store):
    store, server, db = market_store
    store.insert_candle(0, "HYPERLIQUID", "BTC", "Perp", 1.0, 2.0, 0.5, 1.5, 10.0, trade_count=7, vwap=1.2)
    assert server.psql("SELECT trade_count, vwap FROM market_ticks", db) == [["7", "1.2"]]
    store.insert_candle(0, "HYPERLIQUID", "BTC", "Perp", 1.1, 2.1, 0.6, 1.6, 11.0)
    assert server.psql("SELECT open, close, volume, trade_count IS NULL, vwap IS NULL FROM market_ticks",
                       db) == [["1.1", "1.6", "11", "t", "t"]]
    with pytest.raises(OverflowError):
        store.insert_candle(0, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 1.0, 1.0, 1.0, trade_count=2**31)


def test_funding_rates_collide_on_venue_symbol_and_time(market_store):
    store, server, db = market_store
    store.insert_funding_rate(3600, "HYPERLIQUID", "BTC", 0.0001, next_funding_time_epoch_secs=7200)
    store.insert_funding_rate(3600, "HYPERLIQUID", "BTC", 0.0002)
    assert server.psql("SELECT time, rate, next_funding_time IS NULL FROM funding_rates", db) == [
        ["1970-01-01 01:00:00+00", "0.0002", "t"]]
    store.insert_funding_rate(3600, "HYPERLIQUID", "BTC", 0.0003, 7200)
    assert server.scalar("SELECT next_funding_time FROM funding_rates", db) == "1970-01-01 02:00:00+00"


def test_times_outside_the_calendar_span_fail_before_the_database(market_store):
    store, server, db = market_store
    for secs in (8210266876800, -8334601228801, 2**63 - 1):
        with pytest.raises(ValueError, match=f"^time_epoch_secs out of range: {secs}$"):
            store.insert_quote(secs, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    with pytest.raises(ValueError, match="^next_funding_time_epoch_secs out of range: 8210266876800$"):
        store.insert_funding_rate(0, "V", "S", 0.1, 8210266876800)
    # The extremes are accepted here; the server refuses what lies beyond its own range
    # (which starts in 4713 BC and ends after the last accepted year).
    store.insert_quote(8210266876799, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    with pytest.raises(RuntimeError, match="^Failed to insert quote: ERROR: timestamp out of range"):
        store.insert_quote(-8334601228800, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    store.insert_quote(-1, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    assert server.psql("SELECT time FROM quotes ORDER BY time", db) == [
        ["1969-12-31 23:59:59+00"], ["262142-12-31 23:59:59+00"]]
    with pytest.raises(OverflowError):
        store.insert_quote(2**63, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)


def test_texts_reach_the_database_whole(market_store):
    store, server, db = market_store
    store.insert_trade(0, "hyper'liquid", "BTC\"; DROP TABLE trades; --", "Perp", "buy", 1.0, 1.0, "ü€")
    assert server.psql("SELECT venue, symbol, trade_id FROM trades", db) == [
        ["hyper'liquid", "BTC\"; DROP TABLE trades; --", "ü€"]]
    with pytest.raises(RuntimeError, match="^Failed to insert quote: ERROR: invalid byte sequence"):
        store.insert_quote(0, "V", "S\0X", "Perp", 1.0, 1.0, 1.0, 1.0)  # refused, not cut at the NUL


T0 = 1_699_999_200  # an hour boundary
AGGREGATE_TRADES = [  # seconds after T0, price, size
    (0, 100.0, 1.0), (30, 110.0, 3.0), (50, 90.0, 0.0), (60, 50.0, 0.0), (61, 50.0, 0.0),
    (600, 200.0, 2.0), (1800, 300.0, 1.0), (3600, 400.0, 4.0)]
# view -> buckets: seconds after T0, open, high, low, close, volume, trade count, vwap
AGGREGATE_BUCKETS = {
    "trades_1m": [(0, 100, 110, 90, 90, 4, 3, 107.5), (60, 50, 50, 50, 50, 0, 2, None),
                  (600, 200, 200, 200, 200, 2, 1, 200), (1800, 300, 300, 300, 300, 1, 1, 300),
                  (3600, 400, 400, 400, 400, 4, 1, 400)],
    "trades_5m": [(0, 100, 110, 50, 50, 4, 5, 107.5), (600, 200, 200, 200, 200, 2, 1, 200),
                  (1800, 300, 300, 300, 300, 1, 1, 300), (3600, 400, 400, 400, 400, 4, 1, 400)],
    "trades_15m": [(0, 100, 200, 50, 200, 6, 6, 830 / 6), (1800, 300, 300, 300, 300, 1, 1, 300),
                   (3600, 400, 400, 400, 400, 4, 1, 400)],
    "trades_1h": [(0, 100, 300, 50, 300, 7, 7, 1130 / 7), (3600, 400, 400, 400, 400, 4, 1, 400)],
}


def aggregate_rows(server, db, view):
    rows = server.psql(f"SELECT extract(epoch FROM bucket)::bigint - {T0}, open, high, low, close, volume, "
                       f"trade_count, coalesce(vwap::text, 'null') FROM {view} ORDER BY bucket", db)
    return [tuple([int(r[0])] + [float(x) for x in r[1:6]] + [int(r[6])] + [None if r[7] == "null" else
                                                                            pytest.approx(float(r[7]))])
            for r in rows]


def test_continuous_aggregates_hold_their_buckets_once_refreshed(ts_store):
    store, server, db = ts_store
    for i, (offset, price, size) in enumerate(AGGREGATE_TRADES):
        store.insert_trade(T0 + offset, "HL", "BTC", "Perp", "buy", price, size, f"t{i}")
    for view, buckets in AGGREGATE_BUCKETS.items():
        assert aggregate_rows(server, db, view) == [], view  # created without data, materialised only
        server.psql(f"CALL refresh_continuous_aggregate('{view}', NULL, NULL)", db)
        assert aggregate_rows(server, db, view) == buckets, view


def compress_all_chunks(server, db, table):
    server.psql(f"SELECT count(compress_chunk(c)) FROM show_chunks('{table}') c", db)
    return server.psql(f"SELECT total_chunks, number_compressed_chunks FROM hypertable_compression_stats('{table}')",
                       db)


def test_rows_of_compressed_chunks_still_take_upserts(ts_store):
    store, server, db = ts_store
    store.insert_quote(0, "HL", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
    store.insert_trade(0, "HL", "BTC", "Perp", "buy", 10.0, 1.0, "t1")
    store.insert_candle(0, "HL", "BTC", "Perp", 1.0, 2.0, 0.5, 1.5, 10.0, trade_count=7, vwap=1.2)
    store.insert_funding_rate(0, "HL", "BTC", 0.0001, 3600)
    for table in ("quotes", "trades", "market_ticks", "funding_rates"):
        assert compress_all_chunks(server, db, table) == [["1", "1"]], table
    store.insert_quote(0, "HL", "BTC", "Spot", 3.0, 4.0, 5.0, 6.0)
    store.insert_trade(0, "HL", "BTC", "Perp", "sell", 99.0, 9.0, "t1")  # a repeat: skipped
    store.insert_trade(1, "HL", "BTC", "Perp", "sell", 11.0, 2.0, "t2")
    store.insert_candle(0, "HL", "BTC", "Perp", 1.1, 2.1, 0.6, 1.6, 11.0)
    store.insert_funding_rate(0, "HL", "BTC", 0.0002)
    assert server.psql("SELECT instrument_type, bid_price, bid_size, ask_price, ask_size FROM quotes", db) == [
        ["Perp", "3", "4", "5", "6"]]
    assert server.psql("SELECT trade_id, side, price FROM trades ORDER BY time", db) == [
        ["t1", "buy", "10"], ["t2", "sell", "11"]]
    assert server.psql("SELECT open, volume, trade_count IS NULL, vwap IS NULL FROM market_ticks", db) == [
        ["1.1", "11", "t", "t"]]
    assert server.psql("SELECT rate, next_funding_time IS NULL FROM funding_rates", db) == [["0.0002", "t"]]


def test_a_server_gone_mid_way_fails_inserts_until_it_is_back(own_pg_server):
    db = own_pg_server.create_database()
    store = vc.TimescaleStore(vc.TimescaleConfig(own_pg_server.url(db)))
    store.insert_quote(0, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    own_pg_server.stop()
    with pytest.raises(RuntimeError, match="^Failed to insert quote: could not open a new connection: "):
        store.insert_quote(1, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    assert repr(store) == "TimescaleStore(connected)"
    own_pg_server.restart()
    store.insert_quote(2, "V", "S", "Perp", 1.0, 1.0, 1.0, 1.0)
    assert own_pg_server.scalar("SELECT count(*) FROM quotes", db) == "2"


WEEKLY = {"market_ticks", "trades", "order_book_snapshots", "quotes", "executions", "execution_slices",
          "portfolio_positions", "netting_results", "portfolio_greeks"}
MONTHLY = {"funding_rates", "indicators", "strategy_performance", "capital_allocations", "risk_var",
           "stress_tests", "risk_limits", "risk_reports"}

# What TimescaleDB reports of the schema, and a count of every relation: applying the
# schema again, even over compressed chunks, must leave all of it as it was.
SCHEMA_REPORT = [
    "SELECT h.hypertable_name, h.compression_enabled, d.column_name, d.time_interval "
    "FROM timescaledb_information.hypertables h JOIN timescaledb_information.dimensions d "
    "USING (hypertable_schema, hypertable_name) ORDER BY 1",
    "SELECT job_id, hypertable_name, proc_name, config->>'compress_after' FROM timescaledb_information.jobs "
    "WHERE hypertable_name IS NOT NULL ORDER BY 2",
    "SELECT view_name, hypertable_name, materialized_only FROM timescaledb_information.continuous_aggregates "
    "ORDER BY 1",
    "SELECT hypertable_name, attname FROM timescaledb_information.compression_settings ORDER BY 1, 2",
    "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1",
    "SELECT count(*) FROM pg_class",
]


def schema_report(server, db):
    return [server.psql(query, db) for query in SCHEMA_REPORT]


def test_timescaledb_reports_the_schema_and_applying_it_again_changes_nothing(ts_store):
    store, server, db = ts_store
    store.insert_trade(0, "HL", "BTC", "Perp", "buy", 10.0, 1.0, "t1")
    compress_all_chunks(server, db, "trades")
    hypertables, jobs, aggregates, compression_settings, indexes, _ = before = schema_report(server, db)
    assert [row[0] for row in hypertables] == sorted(WEEKLY | MONTHLY)
    assert {tuple(row[1:]) for row in hypertables} == {("t", "time", "7 days")}  # default chunks
    assert [(row[1], row[2], row[3]) for row in jobs] == [
        (table, "policy_compression", "7 days" if table in WEEKLY else "30 days") for table in sorted(WEEKLY | MONTHLY)]
    assert aggregates == [[f"trades_{w}", "trades", "t"] for w in ("15m", "1h", "1m", "5m")]
    assert compression_settings == []  # no segment-by or order-by columns of its own
    assert len([name for name, _ in indexes if name.startswith("idx_")]) == 17
    assert server.scalar("SELECT pg_get_constraintdef(oid) FROM pg_constraint "
                         "WHERE conrelid = 'executions'::regclass AND contype = 'p'", db) == 'PRIMARY KEY (id, "time")'
    vc.TimescaleStore(vc.TimescaleConfig(server.url(db)))
    assert schema_report(server, db) == before
    assert server.psql("INSERT INTO executions (time, execution_id, algo_type, venue, symbol, side, state, "
                       "total_quantity, filled_quantity, remaining_quantity) VALUES "
                       "('2024-01-01', 'e1', 'twap', 'HL', 'BTC', 'buy', 'active', 2, 0, 2), "
                       "('2024-01-02', 'e1', 'twap', 'HL', 'BTC', 'buy', 'completed', 2, 2, 0) "
                       "RETURNING state, id IS NOT NULL", db) == [["active", "t"], ["completed", "t"]]


def test_insert_methods_signatures():
    assert vc.TimescaleStore.insert_trade.__text_signature__ == (
        "($self, time_epoch_secs, venue, symbol, instrument_type, side, price, size, trade_id=None, "
        "is_buyer_maker=None)")
    assert vc.TimescaleStore.insert_candle.__text_signature__ == (
        "($self, time_epoch_secs, venue, symbol, instrument_type, open, high, low, close, volume, "
        "trade_count=None, vwap=None)")
    assert vc.TimescaleStore.insert_funding_rate.__text_signature__ == (
        "($self, time_epoch_secs, venue, symbol, rate, next_funding_time_epoch_secs=None)")


# ---- PostgresEventStore


def test_event_store_creates_its_table_once(pg_server, pg_db):
    config = vc.PostgresEventStoreConfig(pg_server.url(pg_db), batch_size=1, pool_size=2, flush_interval_ms=5)
    first = vc.PostgresEventStore(config)
    second = vc.PostgresEventStore(config=config)
    assert repr(first) == repr(second) == "PostgresEventStore(connected)"
    assert pg_server.psql("SELECT column_name, data_type FROM information_schema.columns "
                          "WHERE table_name = 'event_log' ORDER BY ordinal_position", pg_db) == [
        ["id", "bigint"], ["message_id", "bigint"], ["kind", "text"], ["topic", "text"], ["priority", "integer"],
        ["timestamp", "bigint"], ["correlation_id", "bigint"], ["reply_to", "text"], ["payload", "bytea"],
        ["created_at", "timestamp with time zone"]]
    assert pg_server.scalar("SELECT count(*) FROM pg_indexes WHERE tablename = 'event_log'", pg_db) == "4"
    del first, second  # the writers stop with their stores


def test_event_store_construction_failures(pg_server):
    with pytest.raises(RuntimeError, match=r"^Failed to connect to PostgreSQL: could not open a new connection: .*"
                                           r"Connection refused"):
        vc.PostgresEventStore(vc.PostgresEventStoreConfig("postgresql://postgres@127.0.0.1:1/x"))
    with pytest.raises(RuntimeError, match="^Failed to connect to PostgreSQL: failed to create connection pool$"):
        vc.PostgresEventStore(vc.PostgresEventStoreConfig(pg_server.url(), pool_size=0))
    with pytest.raises(RuntimeError, match="^Failed to connect to PostgreSQL: invalid connection string: "):
        vc.PostgresEventStore(vc.PostgresEventStoreConfig("postgresql://u:hunter2@[::1/x"))
    with pytest.raises(TypeError, match="^argument 'config': 'str' object cannot be converted to "
                                        "'PostgresEventStoreConfig'$"):
        vc.PostgresEventStore("host=x")


def test_wrong_password_is_never_shown(pg_server):
    pg_server.create_role("es_user", "the-right-one")
    db = pg_server.create_database(owner="es_user")
    vc.PostgresEventStore(vc.PostgresEventStoreConfig(pg_server.keyvalue(db, "es_user", "the-right-one")))
    for url in (pg_server.url(db, "es_user", "hunter2-wrong"), pg_server.keyvalue(db, "es_user", "hunter2-wrong")):
        with pytest.raises(RuntimeError) as failure:
            vc.PostgresEventStore(vc.PostgresEventStoreConfig(url))
        assert "password authentication failed" in str(failure.value)
        assert "hunter2" not in str(failure.value)
        with pytest.raises(RuntimeError) as failure:
            vc.TimescaleStore(vc.TimescaleConfig(url))
        assert "hunter2" not in str(failure.value)


# ---- set-up of processes that start together

START_TOGETHER = r"""
import sys
import vaskor_core as vc
url, turn = sys.argv[1], int(sys.argv[2])
makers = [lambda: vc.TradeMonitor(url), lambda: vc.TimescaleStore(vc.TimescaleConfig(url)),
          lambda: vc.PostgresEventStore(vc.PostgresEventStoreConfig(url))]
print("ready", flush=True)
sys.stdin.readline()
stores = [makers[(turn + i) % 3]() for i in range(3)]
print("built", flush=True)
"""


def test_processes_that_start_together_all_set_up_their_stores(pg_server, pg_db):
    url = pg_server.url(pg_db)
    children = [subprocess.Popen([sys.executable, "-c", START_TOGETHER, url, str(turn)], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for turn in range(8)]
    try:
        for child in children:
            assert child.stdout.readline() == "ready\n"
        for child in children:
            child.stdin.write("go\n")
            child.stdin.flush()
        results = [child.communicate(timeout=120) for child in children]
    finally:
        for child in children:
            child.kill()
    assert [(child.returncode, out, err) for child, (out, err) in zip(children, results)] == [(0, "built\n", "")] * 8
    assert pg_server.scalar("SELECT count(*) FROM timescaledb_information.hypertables", pg_db) == "17"
    assert pg_server.scalar("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", pg_db) == "20"
