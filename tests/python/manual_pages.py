"""What the manual's examples need around them: the database for the placeholder connection
string, and for a page that talks to the exchange, the scripted servers its set-up starts.

A set-up is a function of a `Stage`. Each file of manual_setups/ holds a dict SETUPS that maps
pages (paths from the repository root) to their set-up. A set-up starts what the page's
examples call (Stage.exchange for the REST endpoint, Stage.stream for the WebSocket feed)
and may add substitutions of its own (Stage.substitute).
"""

import importlib.util
import pathlib
import subprocess
import sys

from conftest_http import closed_port, http_script_server, route_through_proxy
from endpoints import require_settable_endpoints

# The connection string the manual's examples use; the tests put a fresh database in its place.
DATABASE_PLACEHOLDER = "postgresql://user:password@127.0.0.1:5432/trading"

SUPPORT = pathlib.Path(__file__).resolve().parents[1] / "support"


class Stage:
    def __init__(self, request, monkeypatch, tmp_path):
        self.request = request
        self.monkeypatch = monkeypatch
        self.tmp_path = tmp_path
        self.substitutions = {}
        self._routed = False

    def substitute(self, placeholder, value):
        self.substitutions[placeholder] = value

    def database_url(self):
        """A fresh database on the test server (which preloads TimescaleDB)."""
        return self.request.getfixturevalue("pg_url")

    def _keep_requests_local(self):
        require_settable_endpoints()
        if not self._routed:
            route_through_proxy(self.monkeypatch, closed_port(), "127.0.0.1")
            self._routed = True

    def exchange(self, script):
        """A scripted REST endpoint (see tests/support/http_script_server.py for the script's
        form) that clients and traders made afterwards talk to. Returns the server, whose
        requests() tells what arrived."""
        self._keep_requests_local()
        folder = self.tmp_path / f"exchange{len(list(self.tmp_path.glob('exchange*')))}"
        folder.mkdir()
        server = http_script_server.ScriptedHttpServer(script, str(folder), lifetime=120)
        self.request.addfinalizer(server.stop)
        self.monkeypatch.setenv("VASKOR_HL_REST_URL", server.url)
        return server

    def stream(self, *args):
        """The scripted WebSocket feed over TLS (tests/support/ws_book_server.py, with its
        arguments, such as "--mode", "paced", "--count", "5"), trusted through SSL_CERT_FILE."""
        self._keep_requests_local()
        certificates = self.tmp_path / f"stream{len(list(self.tmp_path.glob('stream*')))}"
        certificates.mkdir()
        process = subprocess.Popen([sys.executable, str(SUPPORT / "ws_book_server.py"), "--tls", str(certificates), *args],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = int(process.stdout.readline().split()[1])
        ca = process.stdout.readline().split()[1]

        def stop():
            process.stdin.close()
            process.wait(timeout=10)

        self.request.addfinalizer(stop)
        self.monkeypatch.setenv("SSL_CERT_FILE", ca)
        self.monkeypatch.delenv("SSL_CERT_DIR", raising=False)
        self.monkeypatch.setenv("VASKOR_HL_WS_URL", f"wss://127.0.0.1:{port}/ws")
        return process


def prepare(page, text, request, monkeypatch, tmp_path):
    """Starts what the page needs and returns the substitutions for its examples."""
    stage = Stage(request, monkeypatch, tmp_path)
    if DATABASE_PLACEHOLDER in text:
        stage.substitute(DATABASE_PLACEHOLDER, stage.database_url())
    setup = _setups().get(page)
    if setup:
        setup(stage)
    return stage.substitutions


def _setups():
    found = {}
    for file in sorted((pathlib.Path(__file__).parent / "manual_setups").glob("*.py")):
        module = importlib.util.module_from_spec(importlib.util.spec_from_file_location(f"manual_setup_{file.stem}", file))
        module.__spec__.loader.exec_module(module)
        found.update(getattr(module, "SETUPS", {}))
    return found
