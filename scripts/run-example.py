"""Runs examples/main.py with a database for its journal part (`make run`).

    python scripts/run-example.py     (with the interpreter the module is installed in)

The example takes its database from VASKOR_EXAMPLE_DSN. When that is set, it is passed on as
it is; otherwise a throwaway PostgreSQL cluster is started the way the tests start one
(tests/support/postgres.py), handed to the example, and removed when it ends.
"""

import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
EXAMPLE = ROOT / "examples" / "main.py"
sys.path.insert(0, str(ROOT / "tests" / "support"))

import postgres  # noqa: E402  (tests/support is not a package)


def run_example(env):
    return subprocess.run([sys.executable, str(EXAMPLE)], env=env).returncode


def main():
    if os.environ.get("VASKOR_EXAMPLE_DSN"):
        return run_example(os.environ)
    server = postgres.PostgresServer()
    try:
        server.start()
        print(f"(a throwaway PostgreSQL cluster on 127.0.0.1:{server.port} holds the journal)", flush=True)
        return run_example(dict(os.environ, VASKOR_EXAMPLE_DSN=server.url()))
    finally:
        server.destroy()


if __name__ == "__main__":
    sys.exit(main())
