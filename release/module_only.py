"""A pytest plugin for `make portable` (`-p module_only`, with release/ on PYTHONPATH): the tests
that need only the module, in a root that has no PostgreSQL. A test that asks for a database
server, directly, through another fixture or while it runs (a manual page that writes to one),
is skipped when it does."""

import sys

import pytest

REASON = "module-only run: this root has no PostgreSQL"


def _no_server(*args, **kwargs):
    pytest.skip(REASON)


@pytest.hookimpl(trylast=True)
def pytest_sessionstart(session):
    # Every server the suite starts is a PostgresServer of tests/support/postgres.py, as
    # conftest_pg loads it. Making one skips the test that asked, from inside the fixture (or
    # test) that makes it: pytest then keeps the skip of a session-wide fixture, and each later
    # test that asks for that fixture is skipped as well, not failed.
    support = getattr(sys.modules.get("conftest_pg"), "postgres_support", None)
    if support is None:
        raise pytest.UsageError("module_only: tests/python/conftest_pg.py was not loaded, so the "
                                "tests that start PostgreSQL cannot be told apart")
    support.PostgresServer.__init__ = _no_server
