"""Scripted REST endpoints for the Hyperliquid tests: a server process per script
(tests/support/http_script_server.py), with every request meant elsewhere sent to a
closed local proxy, so nothing leaves the machine."""

import importlib.util
import os
import socket
import subprocess
import sys

import pytest

from endpoints import require_settable_endpoints

_spec = importlib.util.spec_from_file_location(
    "vaskor_http_script_server", os.path.join(os.path.dirname(__file__), os.pardir, "support", "http_script_server.py"))
http_script_server = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(http_script_server)


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def route_through_proxy(monkeypatch, port, bypass):
    for name in ("no_proxy", "NO_PROXY"):
        if bypass:
            monkeypatch.setenv(name, bypass)
        else:
            monkeypatch.delenv(name, raising=False)
    for name in ("https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"):
        monkeypatch.setenv(name, f"http://127.0.0.1:{port}")


@pytest.fixture
def scripted_exchange(monkeypatch, tmp_path):
    """start(script) runs a scripted HTTP server process and points clients and traders
    made afterwards at it (the last one started); `start(script, point=False)` leaves the
    endpoint as it was, for a second server, and `start(script, tls=(cert, key))` makes it
    speak HTTPS."""
    require_settable_endpoints()
    route_through_proxy(monkeypatch, closed_port(), "127.0.0.1")
    servers = []

    def start(script, point=True, tls=None):
        directory = tmp_path / f"server{len(servers)}"
        directory.mkdir()
        server = http_script_server.ScriptedHttpServer(script, str(directory), lifetime=60, tls=tls)
        servers.append(server)
        if point:
            monkeypatch.setenv("VASKOR_HL_REST_URL", server.url)
        return server

    yield start
    for server in servers:
        server.stop()


# The most a reply's header lines may take, trailers included.
HEADER_BOUND = 256 << 10

# Run in a process of its own, so that the peak resident size is the call's alone.
_PEAK_GROWTH_OF_THE_SECOND_CALL = """
import vaskor_core

def peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

{setup}
call()  # a small reply first: the HTTP stack's set-up stays out of the figure
before = peak_kib()
try:
    call()
    print("no error")
except RuntimeError as error:
    print(error)
print(peak_kib() - before)
"""


def peak_growth_of_the_second_call(setup):
    """Runs `setup`, which defines `call`, in a child process, then `call` twice; gives
    the second call's error text ("no error" if none) and how far it raised the peak
    resident size, in KiB."""
    child = subprocess.run([sys.executable, "-c", _PEAK_GROWTH_OF_THE_SECOND_CALL.format(setup=setup)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    error, growth_kib = child.stdout.splitlines()
    return error, int(growth_kib)
