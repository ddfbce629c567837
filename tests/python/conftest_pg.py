"""PostgreSQL for the store tests: one server for the session, started on first use and
stopped at the end, a fresh database per test, and a private server for tests that stop
theirs mid-way."""

import importlib.util
import os

import pytest

_spec = importlib.util.spec_from_file_location(
    "vaskor_postgres_support", os.path.join(os.path.dirname(__file__), os.pardir, "support", "postgres.py"))
postgres_support = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(postgres_support)


@pytest.fixture(scope="session")
def pg_server():
    server = postgres_support.PostgresServer()
    try:
        server.start()
        yield server
    finally:
        server.destroy()


@pytest.fixture
def pg_db(pg_server):
    name = pg_server.create_database()
    yield name
    pg_server.drop_database(name)


@pytest.fixture
def pg_url(pg_server, pg_db):
    return pg_server.url(pg_db)


@pytest.fixture
def timescale(pg_server):
    """The session's server, which preloads TimescaleDB."""
    return pg_server


@pytest.fixture
def own_pg_server():
    server = postgres_support.PostgresServer()
    try:
        server.start()
        yield server
    finally:
        server.destroy()
