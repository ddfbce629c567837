import sys

import pytest

import vaskor_core


@pytest.fixture(scope="session")
def vc():
    return vaskor_core


@pytest.fixture
def btc(vc):
    return vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)


@pytest.fixture
def frequent_switches():
    """Threads switch every microsecond, so a race in a recipe shows within a short run."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


# PostgreSQL servers and per-test databases for the store tests.
from conftest_pg import own_pg_server, pg_db, pg_server, pg_url, timescale  # noqa: E402,F401
# Scripted REST endpoints for the Hyperliquid tests.
from conftest_http import scripted_exchange  # noqa: E402,F401
