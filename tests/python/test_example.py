"""examples/main.py stands on its own: a copy in a folder of its own runs with nothing but the
module, journals to the database that VASKOR_EXAMPLE_DSN names, and without one runs the rest
and says how to run the journal part."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "main.py"


@pytest.fixture
def run_copy(vc, tmp_path):
    """Runs a copy of the example outside the source tree; returns what it printed."""
    copy = tmp_path / "main.py"
    shutil.copy(EXAMPLE, copy)
    env = {key: value for key, value in os.environ.items() if key != "VASKOR_EXAMPLE_DSN"}
    env["PYTHONPATH"] = str(pathlib.Path(vc.__file__).parent)

    def run(dsn=None):
        done = subprocess.run([sys.executable, str(copy)], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                              env=dict(env, VASKOR_EXAMPLE_DSN=dsn) if dsn else env)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run


def test_without_a_database_it_runs_the_rest_and_says_how_to_journal(run_copy):
    printed = run_copy()
    assert "daily P&L 500.0, orders 4, fills 4" in printed
    assert "skipped: set VASKOR_EXAMPLE_DSN" in printed
    assert "PnlSummary" not in printed


def test_with_a_database_it_journals_there(run_copy, pg_url):
    printed = run_copy(pg_url)
    assert "paper_4: sell 0.5 filled at 39000.0" in printed
    assert "PnlSummary(coin='BTC', realized=-5500.0000, fee=28.8750, net=-5528.8750)" in printed
    assert pg_url not in printed
