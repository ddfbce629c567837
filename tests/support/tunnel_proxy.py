"""A CONNECT proxy for tests, run as its own process (the module under test holds the
interpreter lock during its calls, so a proxy inside the test process would never answer).

    python tunnel_proxy.py RECORD [--lifetime SECONDS]

It listens on 127.0.0.1 at a free port, prints that port on its first line of output, and
opens a tunnel for each CONNECT to a port on 127.0.0.1, appending the request's target
("127.0.0.1:PORT") to RECORD as a line before it answers. Any other request, or a target
elsewhere, is recorded too and refused with 403, so nothing leaves the machine. It stops by
itself after --lifetime seconds (default 60).

TunnelProxy starts one such process from a test and reads back what it recorded.
"""

import argparse
import importlib.util
import os
import select
import socket
import socketserver
import threading


def _pipe(client, upstream):
    sockets = [client, upstream]
    while True:
        readable, _, _ = select.select(sockets, [], [])
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (upstream if source is client else client).sendall(data)


def _handler(record, lock):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            request_line = self.rfile.readline(8192).decode("latin-1").strip()
            while self.rfile.readline(8192) not in (b"\r\n", b"\n", b""):
                pass
            method, _, rest = request_line.partition(" ")
            target = rest.rpartition(" ")[0]
            with lock:
                record.write((target if method == "CONNECT" else request_line) + "\n")
                record.flush()
            host, _, port = target.rpartition(":")
            if method != "CONNECT" or host != "127.0.0.1" or not port.isdigit():
                self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            try:
                upstream = socket.create_connection((host, int(port)), timeout=10)
            except OSError:
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            with upstream:
                upstream.settimeout(None)
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                try:
                    _pipe(self.connection, upstream)
                except OSError:
                    pass

    return Handler


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def _server_process():
    """The sibling module that starts, serves and stops test servers (loaded by path:
    tests/support is not a package)."""
    spec = importlib.util.spec_from_file_location(
        "vaskor_http_script_server", os.path.join(os.path.dirname(os.path.abspath(__file__)), "http_script_server.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def serve(record_path, lifetime):
    with open(record_path, "a", encoding="utf-8") as record:
        _server_process().serve_until(_Server(("127.0.0.1", 0), _handler(record, threading.Lock())), lifetime)


class TunnelProxy(_server_process().ServerProcess):
    """One proxy process; `url` is "http://127.0.0.1:{port}", `targets()` the CONNECT
    targets (or other request lines) it received, in order."""

    def __init__(self, directory, lifetime=60.0, start_timeout=10.0):
        self._record_path = os.path.join(directory, "proxy_requests.txt")
        open(self._record_path, "w").close()
        super().__init__([__file__, self._record_path, "--lifetime", str(lifetime)], "tunnel proxy", start_timeout)
        self.url = f"http://127.0.0.1:{self.port}"

    def targets(self):
        with open(self._record_path, encoding="utf-8") as record:
            return record.read().splitlines()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--lifetime", type=float, default=60.0)
    arguments = parser.parse_args()
    serve(arguments.record, arguments.lifetime)
