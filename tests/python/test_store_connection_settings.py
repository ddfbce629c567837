"""A store connects with what its connection string says and libpq's built-in defaults: none of
libpq's environment variables and no password file the string does not name change where, as
whom or how it connects."""

import getpass

import pytest

import vaskor_core as vc

ROLE, PASSWORD = "env_user", "env-secret-1"


def _trade_monitor(text):
    return vc.TradeMonitor(text, pool_size=2)


def _timescale_store(text):
    return vc.TimescaleStore(vc.TimescaleConfig(text, pool_size=2))


def _event_store(text):
    return vc.PostgresEventStore(vc.PostgresEventStoreConfig(text, pool_size=2))


STORES = {"TradeMonitor": _trade_monitor, "TimescaleStore": _timescale_store, "PostgresEventStore": _event_store}


@pytest.fixture(scope="module")
def target(pg_server):
    """A database owned by a role that logs in with a password over TCP; the superuser gets in
    without one, over TCP and over the server's socket folder."""
    if not pg_server.scalar(f"SELECT 1 FROM pg_roles WHERE rolname = '{ROLE}'"):
        pg_server.create_role(ROLE, PASSWORD)
    db = pg_server.create_database(owner=ROLE)
    yield pg_server, db
    pg_server.drop_database(db)


@pytest.fixture
def files(target, tmp_path):
    """A password file, and a service file whose service names the server's port."""
    server, db = target
    passwords = tmp_path / "passwords"
    passwords.write_text(f"*:*:*:{ROLE}:{PASSWORD}\n")
    passwords.chmod(0o600)
    services = tmp_path / "services"
    services.write_text(f"[journal]\nport={server.port}\n")
    return str(passwords), str(services)


def _cases(server, db, files):
    """(variables, a string that leaves a setting to them, the same string with the setting
    written in), each variable's value one that would change whether the store connects. Every
    case connects as one role, so that each store finds its tables its own."""
    password_file, service_file = files
    p, sock = server.port, server.root
    tcp = f"host=127.0.0.1 port={p} dbname={db}"
    # Left out, the user is the operating system's: only a role of that name gets in without it.
    user_case = [] if getpass.getuser() == ROLE else [
        ({"PGUSER": ROLE}, f"{tcp} password={PASSWORD}", f"user={ROLE}")]
    return user_case + [
        # The socket folder lets every role in without a password.
        ({"PGPORT": str(p)}, f"host={sock} user={ROLE} dbname={db}", f"port={p}"),
        ({"PGHOST": sock}, f"port={p} user={ROLE} dbname={db}", f"host={sock}"),
        ({"PGHOSTADDR": "127.0.0.1"}, f"port={p} user={ROLE} password={PASSWORD} dbname={db}", "hostaddr=127.0.0.1"),
        ({"PGDATABASE": db}, f"host=127.0.0.1 port={p} user={ROLE} password={PASSWORD}", f"dbname={db}"),
        ({"PGPASSWORD": PASSWORD}, f"{tcp} user={ROLE}", f"password={PASSWORD}"),
        ({"PGPASSFILE": password_file}, f"{tcp} user={ROLE}", f"passfile={password_file}"),
        ({"PGSERVICE": "journal", "PGSERVICEFILE": service_file}, f"host={sock} user={ROLE} dbname={db}", f"port={p}"),
    ]


# (variable, its value, the setting that would make the same connection fail)
BREAKING_CASES = [
    ("PGSSLMODE", "require", "sslmode=require"),
    ("PGREQUIRESSL", "1", "requiressl=1"),
    ("PGCONNECT_TIMEOUT", "soon", "connect_timeout=soon"),
    ("PGTARGETSESSIONATTRS", "read-only", "target_session_attrs=read-only"),
]


def _connects(make, text):
    try:
        make(text)
        return True
    except RuntimeError:
        return False


@pytest.mark.parametrize("store", STORES)
def test_a_variable_never_fills_a_setting_the_string_leaves_out(target, files, monkeypatch, store):
    server, db = target
    make = STORES[store]
    for variables, text, written in _cases(server, db, files):
        assert not _connects(make, text), (variables, "connects without the setting")
        with monkeypatch.context() as env:
            for name, value in variables.items():
                env.setenv(name, value)
            assert not _connects(make, text), (variables, "read from the environment")
        assert _connects(make, f"{text} {written}"), (variables, "the setting written in the string")


@pytest.mark.parametrize("store", STORES)
def test_a_variable_that_would_break_the_connection_changes_nothing(target, monkeypatch, store):
    server, db = target
    make = STORES[store]
    text = server.keyvalue(db, ROLE, PASSWORD)
    for variable, value, written in BREAKING_CASES:
        with monkeypatch.context() as env:
            env.setenv(variable, value)
            assert _connects(make, text), (variable, "read from the environment")
        assert not _connects(make, f"{text} {written}"), (variable, "the setting written in the string")


def test_the_home_folders_password_file_is_read_only_when_named(target, tmp_path, monkeypatch):
    server, db = target
    (tmp_path / ".pgpass").write_text(f"*:*:*:{ROLE}:{PASSWORD}\n")
    (tmp_path / ".pgpass").chmod(0o600)
    monkeypatch.setenv("HOME", str(tmp_path))
    text = f"host=127.0.0.1 port={server.port} dbname={db} user={ROLE}"
    for make in STORES.values():
        assert not _connects(make, text)
        assert not _connects(make, server.url(db, ROLE))
        assert _connects(make, f"{text} passfile={tmp_path / '.pgpass'}")


def _application_names(server, db):
    return {row[0] for row in server.psql(
        "SELECT coalesce(nullif(application_name, ''), '(none)') FROM pg_stat_activity "
        f"WHERE datname = '{db}' AND pid <> pg_backend_pid()")}


def test_the_application_name_is_the_strings_own(pg_server, pg_db, monkeypatch):
    server, db = pg_server, pg_db
    monkeypatch.setenv("PGAPPNAME", "from-the-environment")
    store = vc.TradeMonitor(server.keyvalue(db))
    assert _application_names(server, db) == {"(none)"}
    named = vc.TradeMonitor(server.keyvalue(db) + " fallback_application_name=journal")
    assert _application_names(server, db) == {"(none)", "journal"}
    del store, named


def test_connections_made_again_after_a_restart_read_no_variable(own_pg_server, monkeypatch):
    db = own_pg_server.create_database()
    monitor = vc.TradeMonitor(own_pg_server.url(db))
    monitor.record_order("c1", "BTC", "buy", "limit", 1.0)
    own_pg_server.stop()
    own_pg_server.restart()
    # Read by libpq, these would make every new session read-only and every new connection fail.
    monkeypatch.setenv("PGOPTIONS", "-c default_transaction_read_only=on")
    monkeypatch.setenv("PGPORT", "1")
    monitor.record_order("c2", "BTC", "buy", "limit", 1.0)
    assert [o.cloid for o in monitor.get_orders()] == ["c2", "c1"]
