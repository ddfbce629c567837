"""TimescaleConfig, TimescaleStore, PostgresEventStoreConfig and PostgresEventStore against a
PostgreSQL server the session starts (with the TimescaleDB stand-in where it is installed)."""

import subprocess

import pytest

import vaskor_core as vc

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


def test_timescale_store_without_the_extension_opens_and_its_inserts_fail(pg_server):
    # A role that may not create extensions sees a server without TimescaleDB.
    pg_server.create_role("plain_ts_user", "plain-secret-1")
    db = pg_server.create_database(owner="plain_ts_user")
    store = vc.TimescaleStore(vc.TimescaleConfig(pg_server.url(db, "plain_ts_user", "plain-secret-1")))
    assert repr(store) == "TimescaleStore(connected)"
    with pytest.raises(RuntimeError, match='^Failed to insert quote: ERROR: relation "quotes" does not exist$'):
        store.insert_quote(0, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)


@pytest.fixture
def ts_store(timescale, pg_db):
    store = vc.TimescaleStore(vc.TimescaleConfig(timescale.url(pg_db)))
    return store, timescale, pg_db


def test_timescale_store_keeps_one_idle_connection_and_ignores_batching_settings(timescale, pg_db):
    config = vc.TimescaleConfig(timescale.url(pg_db), batch_size=10**9, flush_interval_ms=10**9)
    store = vc.TimescaleStore(config)
    config.connection_string = "postgresql://postgres@127.0.0.1:1/gone"  # the store kept its own copy
    assert connections(timescale, pg_db) == [["idle"]]
    assert timescale.scalar("SELECT count(*) FROM _timescaledb_catalog.continuous_agg", pg_db) == "4"
    store.insert_quote(1_700_000_000, "HYPERLIQUID", "BTC", "Perp", 100.0, 1.0, 101.0, 2.0)
    assert timescale.scalar("SELECT count(*) FROM quotes", pg_db) == "1"  # written at once
    assert connections(timescale, pg_db) == [["idle"]]


def test_quote_upsert_keeps_the_first_instrument_type(ts_store):
    store, server, db = ts_store
    store.insert_quote(0, "HYPERLIQUID", "BTC", "Perp", 100.0, 1.0, 101.0, 2.0)
    store.insert_quote(0, "HYPERLIQUID", "BTC", "Spot", 99.5, 3.0, 100.5, 4.0)
    store.insert_quote(60, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 2.0, 1.0)
    assert server.psql("SELECT time, instrument_type, bid_price, bid_size, ask_price, ask_size FROM quotes "
                       "ORDER BY time", db) == [
        ["1970-01-01 00:00:00+00", "Perp", "99.5", "3", "100.5", "4"],
        ["1970-01-01 00:01:00+00", "Perp", "1", "1", "2", "1"]]


def test_trade_insert_skips_repeats_and_needs_a_trade_id(ts_store):
    store, server, db = ts_store
    store.insert_trade(10, "HYPERLIQUID", "ETH", "Perp", "buy", 2000.0, 0.5, trade_id="t1", is_buyer_maker=True)
    store.insert_trade(10, "HYPERLIQUID", "ETH", "Perp", "sell", 1.0, 1.0, "t1", False)
    store.insert_trade(10, "HYPERLIQUID", "ETH", "Perp", "sell", 2001.0, 0.25, "t2")
    assert server.psql("SELECT trade_id, side, price, size, coalesce(is_buyer_maker::text, 'null') FROM trades "
                       "ORDER BY trade_id", db) == [["t1", "buy", "2000", "0.5", "true"],
                                                    ["t2", "sell", "2001", "0.25", "null"]]
    with pytest.raises(RuntimeError, match=r'^Failed to insert trade: ERROR: null value in column "trade_id"'):
        store.insert_trade(11, "HYPERLIQUID", "ETH", "Perp", "buy", 1.0, 1.0)
    store.insert_trade(12, "HYPERLIQUID", "ETH", "Perp", "buy", 1.0, 1.0, "t3")  # still usable


def test_candle_upsert_overwrites_with_absent_values(ts_store):
    store, server, db = ts_store
    store.insert_candle(0, "HYPERLIQUID", "BTC", "Perp", 1.0, 2.0, 0.5, 1.5, 10.0, trade_count=7, vwap=1.2)
    assert server.psql("SELECT trade_count, vwap FROM market_ticks", db) == [["7", "1.2"]]
    store.insert_candle(0, "HYPERLIQUID", "BTC", "Perp", 1.1, 2.1, 0.6, 1.6, 11.0)
    assert server.psql("SELECT open, close, volume, trade_count IS NULL, vwap IS NULL FROM market_ticks",
                       db) == [["1.1", "1.6", "11", "t", "t"]]
    with pytest.raises(OverflowError):
        store.insert_candle(0, "HYPERLIQUID", "BTC", "Perp", 1.0, 1.0, 1.0, 1.0, 1.0, trade_count=2**31)


def test_funding_rates_collide_on_venue_symbol_and_time(ts_store):
    store, server, db = ts_store
    store.insert_funding_rate(3600, "HYPERLIQUID", "BTC", 0.0001, next_funding_time_epoch_secs=7200)
    store.insert_funding_rate(3600, "HYPERLIQUID", "BTC", 0.0002)
    assert server.psql("SELECT time, rate, next_funding_time IS NULL FROM funding_rates", db) == [
        ["1970-01-01 01:00:00+00", "0.0002", "t"]]
    store.insert_funding_rate(3600, "HYPERLIQUID", "BTC", 0.0003, 7200)
    assert server.scalar("SELECT next_funding_time FROM funding_rates", db) == "1970-01-01 02:00:00+00"


def test_times_outside_the_calendar_span_fail_before_the_database(ts_store):
    store, server, db = ts_store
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


def test_texts_reach_the_database_whole(ts_store):
    store, server, db = ts_store
    store.insert_trade(0, "hyper'liquid", "BTC\"; DROP TABLE trades; --", "Perp", "buy", 1.0, 1.0, "ü€")
    assert server.psql("SELECT venue, symbol, trade_id FROM trades", db) == [
        ["hyper'liquid", "BTC\"; DROP TABLE trades; --", "ü€"]]
    with pytest.raises(RuntimeError, match="^Failed to insert quote: ERROR: invalid byte sequence"):
        store.insert_quote(0, "V", "S\0X", "Perp", 1.0, 1.0, 1.0, 1.0)  # refused, not cut at the NUL


def test_continuous_aggregates_over_trades(ts_store):
    store, server, db = ts_store
    base = 1_700_000_040  # a minute boundary
    for i, (price, size) in enumerate([(100.0, 1.0), (110.0, 3.0), (90.0, 0.0)]):
        store.insert_trade(base + 10 * i, "HL", "BTC", "Perp", "buy", price, size, f"a{i}")
    for i in range(2):
        store.insert_trade(base + 60 + i, "HL", "BTC", "Perp", "buy", 50.0, 0.0, f"z{i}")
    server.psql("CALL refresh_continuous_aggregate('trades_1m', NULL, NULL)", db)
    assert server.psql("SELECT open, high, low, close, volume, trade_count, coalesce(vwap::text, 'null') "
                       "FROM trades_1m ORDER BY bucket", db) == [
        ["100", "110", "90", "90", "4", "3", "107.5"],
        ["50", "50", "50", "50", "0", "2", "null"]]


def test_a_server_gone_mid_way_fails_inserts_until_it_is_back(own_pg_server):
    if not own_pg_server.has_timescale_standin:
        pytest.skip("TimescaleDB stand-in not installed")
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


def test_timescale_schema_is_accepted_whole_and_its_tables_take_rows(ts_store):
    store, server, db = ts_store
    # The script runs as one transaction: its last statements are there only if all ran.
    assert server.psql("SELECT count(*), count(*) FILTER (WHERE compression_enabled) "
                       "FROM _timescaledb_catalog.hypertable", db) == [["17", "17"]]
    assert server.scalar("SELECT count(*) FROM _timescaledb_catalog.compression_policy", db) == "17"
    assert server.scalar("SELECT pg_get_constraintdef(oid) FROM pg_constraint "
                         "WHERE conrelid = 'executions'::regclass AND contype = 'p'", db) == 'PRIMARY KEY (id, "time")'
    vc.TimescaleStore(vc.TimescaleConfig(server.url(db)))  # applies again on the same database
    assert server.psql("INSERT INTO executions (time, execution_id, algo_type, venue, symbol, side, state, "
                       "total_quantity, filled_quantity, remaining_quantity) VALUES "
                       "('2024-01-01', 'e1', 'twap', 'HL', 'BTC', 'buy', 'active', 2, 0, 2), "
                       "('2024-01-02', 'e1', 'twap', 'HL', 'BTC', 'buy', 'completed', 2, 2, 0) "
                       "RETURNING state, id IS NOT NULL", db) == [["active", "t"], ["completed", "t"]]
    # The aggregates start empty and are filled by a refresh.
    store.insert_trade(0, "HL", "BTC", "Perp", "buy", 10.0, 1.0, "t1")
    server.psql("CALL refresh_continuous_aggregate('trades_1h', NULL, NULL)", db)
    assert server.psql("SELECT bucket, close, trade_count FROM trades_1h", db) == [
        ["1970-01-01 00:00:00+00", "10", "1"]]


def test_insert_methods_signatures():
    assert vc.TimescaleStore.insert_trade.__text_signature__ == (
        "($self, time_epoch_secs, venue, symbol, instrument_type, side, price, size, trade_id=None, "
        "is_buyer_maker=None)")
    assert vc.TimescaleStore.insert_candle.__text_signature__ == (
        "($self, time_epoch_secs, venue, symbol, instrument_type, open, high, low, close, volume, "
        "trade_count=None, vwap=None)")
    assert vc.TimescaleStore.insert_funding_rate.__text_signature__ == (
        "($self, time_epoch_secs, venue, symbol, rate, next_funding_time_epoch_secs=None)")


# ---- the TimescaleDB stand-in refuses what TimescaleDB refuses


def run_sql(server, sql, db):
    """Runs `sql` as one simple query; returns the server's error text, or None."""
    try:
        server.psql(sql, db)
        return None
    except subprocess.CalledProcessError as failure:
        return failure.stderr


STANDIN_SETUP = ("CREATE EXTENSION timescaledb; "
                 "CREATE TABLE ticks (time TIMESTAMPTZ NOT NULL, symbol TEXT NOT NULL, price FLOAT8, "
                 "PRIMARY KEY (time, symbol)); "
                 "SELECT create_hypertable('ticks', 'time'); "
                 "CREATE TABLE plain (time TIMESTAMPTZ NOT NULL)")
STANDIN_CATALOG = ("SELECT concat_ws('/', (SELECT count(*) FROM _timescaledb_catalog.hypertable), "
                   "(SELECT count(*) FROM _timescaledb_catalog.hypertable WHERE compression_enabled), "
                   "(SELECT count(*) FROM _timescaledb_catalog.compression_policy), "
                   "(SELECT count(*) FROM _timescaledb_catalog.continuous_agg))")
NO_TIME_KEY = 'cannot create a unique index without the column "time" (used in partitioning)'
AGGREGATE = ("CREATE MATERIALIZED VIEW ticks_1m WITH (timescaledb.continuous) AS "
             "SELECT time_bucket('1 minute', time) AS bucket, symbol, last(price, time) AS close "
             "FROM ticks GROUP BY bucket, symbol")
IN_TRANSACTION = "CREATE MATERIALIZED VIEW ... WITH DATA cannot run inside a transaction block"


# statement (one simple query), the refusal or None, the catalog afterwards:
# hypertables / with compression enabled / compression policies / continuous aggregates
@pytest.mark.parametrize("statement, refusal, catalog", [
    ("CREATE TABLE t (id INT PRIMARY KEY, time TIMESTAMPTZ NOT NULL); SELECT create_hypertable('t', 'time')",
     NO_TIME_KEY, "1/0/0/0"),
    ("CREATE TABLE t (id INT UNIQUE, time TIMESTAMPTZ NOT NULL); SELECT create_hypertable('t', 'time')",
     NO_TIME_KEY, "1/0/0/0"),
    ("CREATE TABLE t (id INT, time TIMESTAMPTZ NOT NULL); CREATE UNIQUE INDEX ON t (id) INCLUDE (time); "
     "SELECT create_hypertable('t', 'time')", NO_TIME_KEY, "1/0/0/0"),
    ("CREATE TABLE t (id INT, time TIMESTAMPTZ NOT NULL, PRIMARY KEY (id, time)); CREATE INDEX ON t (id); "
     "SELECT create_hypertable('t', 'time')", None, "2/0/0/0"),
    ("SELECT add_compression_policy('ticks', INTERVAL '7 days', if_not_exists => TRUE)",
     'compression not enabled on hypertable "ticks"', "1/0/0/0"),
    ("ALTER TABLE ticks SET (timescaledb.compress); "
     "SELECT add_compression_policy('ticks', INTERVAL '7 days', if_not_exists => TRUE)", None, "1/1/1/0"),
    ("ALTER TABLE ticks SET (timescaledb.compress, timescaledb.compress_segmentby = 'symbol')", None, "1/1/0/0"),
    ("ALTER TABLE ticks SET (timescaledb.compress_orderby = 'time DESC')",
     "the option timescaledb.compress must be set to true to enable compression", "1/0/0/0"),
    ("ALTER TABLE plain SET (timescaledb.compress)", 'unrecognized parameter namespace "timescaledb"', "1/0/0/0"),
    ("SELECT 1; " + AGGREGATE, IN_TRANSACTION, "1/0/0/0"),
    ("BEGIN; " + AGGREGATE + " WITH DATA; COMMIT", IN_TRANSACTION, "1/0/0/0"),
    ("SELECT 1; " + AGGREGATE + " WITH NO DATA", None, "1/0/0/1"),
    (AGGREGATE, None, "1/0/0/1"),  # alone it is its own transaction
])
def test_standin_refuses_what_timescaledb_refuses(timescale, pg_db, statement, refusal, catalog):
    timescale.psql(STANDIN_SETUP, pg_db)
    error = run_sql(timescale, statement, pg_db)
    if refusal is None:
        assert error is None
    else:
        assert error is not None and f"ERROR:  {refusal}\n" in error
    assert timescale.scalar(STANDIN_CATALOG, pg_db) == catalog


def test_standin_records_compression_settings_as_given(timescale, pg_db):
    timescale.psql(STANDIN_SETUP, pg_db)
    timescale.psql("ALTER TABLE ticks SET (timescaledb.compress, timescaledb.compress_segmentby = 'symbol', "
                   "timescaledb.compress_orderby = 'time DESC')", pg_db)
    timescale.psql("ALTER TABLE ticks SET (timescaledb.compress)", pg_db)  # again, without options
    timescale.psql("ALTER TABLE ticks SET (timescaledb.compress = false, timescaledb.compress_segmentby = 'x')",
                   pg_db)
    assert timescale.psql("SELECT compression_enabled, compress_segmentby FROM _timescaledb_catalog.hypertable",
                          pg_db) == [["f", "x"]]
    assert "unrecognized parameter \"timescaledb.compress_bogus\"" in run_sql(
        timescale, "ALTER TABLE ticks SET (timescaledb.compress, timescaledb.compress_bogus = 1)", pg_db)
    assert "only timescaledb.compress parameters allowed" in run_sql(
        timescale, "ALTER TABLE ticks SET (timescaledb.compress, fillfactor = 50)", pg_db)
    timescale.psql("ALTER TABLE ticks SET (fillfactor = 50)", pg_db)  # PostgreSQL's own options pass
    assert timescale.scalar("SELECT reloptions FROM pg_class WHERE relname = 'ticks'", pg_db) == "{fillfactor=50}"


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
