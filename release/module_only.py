"""A pytest plugin for `make portable` (`-p module_only`, with release/ on PYTHONPATH): the tests
that need only the module, in a root that has no PostgreSQL. A test that asks for a database
server, directly, through another fixture or while it runs (a manual page that writes to one),
is skipped when it does."""

import pytest

DATABASE_FIXTURES = {"pg_server", "own_pg_server"}


@pytest.hookimpl(tryfirst=True)
def pytest_fixture_setup(fixturedef, request):
    if fixturedef.argname in DATABASE_FIXTURES:
        pytest.skip("module-only run: this root has no PostgreSQL")
