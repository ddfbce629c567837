"""A scripted HTTP server for tests, run as its own process (the module under test holds
the interpreter lock during its calls, so a server inside the test process would never
answer).

    python http_script_server.py SCRIPT RECORD [--lifetime SECONDS] [--tls CERT KEY]

SCRIPT is a JSON file: either a list of replies, answered in order whatever the path, or
an object mapping each path to its own list of replies. A reply is {"status": 200,
"body": ...}; a body that is not a string is sent as compact JSON. "headers" (an object)
adds header lines, such as a redirect's Location. {"filler": N} sends N bytes of "x" as
the body instead; "chunked": true sends the body in chunks, without Content-Length.
{"header_flood": N} sends N bytes of "a:b" header lines before the blank line that ends
the headers, {"trailer_flood": N} as many trailer lines after the last chunk.
{"interim": [100, ...]} sends those interim answers first; "close": true then closes
the connection without a final answer. A client that hangs up part way is no fault. A
request with no reply left gets status 599 and is recorded like the others. Every request is appended to RECORD as one JSON line
{"method", "path", "content_type", "body"} before it is answered.
The server listens on 127.0.0.1 at a free port, prints that port on its first line of
output, answers one connection at a time and stops by itself after --lifetime seconds
(default 60). With --tls it speaks HTTPS with that certificate chain and key; a client that
refuses the certificate leaves no request behind.

ScriptedHttpServer starts one such process from a test and reads back what it recorded.
"""

import argparse
import collections
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading


def _body_bytes(body):
    return (body if isinstance(body, str) else json.dumps(body, separators=(",", ":"))).encode()


class _Script:
    def __init__(self, script):
        if isinstance(script, list):
            self._queues = {None: collections.deque(script)}
        else:
            self._queues = {path: collections.deque(replies) for path, replies in script.items()}

    def next_reply(self, path):
        queue = self._queues.get(None, self._queues.get(path))
        if not queue:
            return {"status": 599, "body": "no scripted reply left for " + path}
        return queue.popleft()


_FILLER = b"x" * (1 << 20)


def _repeated(block, size):
    """`size` bytes of `block` over and over, in pieces no longer than `block`."""
    while size > 0:
        piece = block[:min(size, len(block))]
        size -= len(piece)
        yield piece


def _pieces(body, filler):
    if filler is None:
        yield body
    else:
        yield from _repeated(_FILLER, filler)


_FLOOD = b"a:b\r\n" * (1 << 14)


def _send_flood(out, size):
    for piece in _repeated(_FLOOD, size):
        out.write(piece)


def _send_body(out, pieces, chunked, trailer_flood):
    for piece in pieces:
        if chunked and piece:
            out.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        elif not chunked:
            out.write(piece)
    if chunked:
        out.write(b"0\r\n")
        _send_flood(out, trailer_flood)
        out.write(b"\r\n")


def _handler(script, record):
    class Handler(http.server.BaseHTTPRequestHandler):
        def _answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            entry = {"method": self.command, "path": self.path,
                     "content_type": self.headers.get("Content-Type", ""),
                     "body": body.decode("utf-8", "replace")}
            record.write(json.dumps(entry) + "\n")
            record.flush()
            reply = script.next_reply(self.path)
            try:
                self._send(reply)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def _send(self, reply):
            filler, chunked = reply.get("filler"), reply.get("chunked", False)
            body = _body_bytes(reply.get("body", ""))
            if chunked or "interim" in reply:
                self.protocol_version = "HTTP/1.1"
            for status in reply.get("interim", []):
                self.send_response_only(status)
                self.end_headers()
            if reply.get("close"):
                self.close_connection = True
                return
            self.send_response(reply.get("status", 200))
            self.send_header("Content-Type", "application/json")
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(body) if filler is None else filler))
            self.send_header("Connection", "close")
            for name, value in reply.get("headers", {}).items():
                self.send_header(name, value)
            self.flush_headers()
            _send_flood(self.wfile, reply.get("header_flood", 0))
            self.end_headers()
            _send_body(self.wfile, _pieces(body, filler), chunked, reply.get("trailer_flood", 0))

        do_GET = do_POST = _answer

        def log_message(self, *args):
            pass

    return Handler


def serve(script_path, record_path, lifetime, tls=None):
    with open(script_path, encoding="utf-8") as source:
        script = _Script(json.load(source))
    with open(record_path, "a", encoding="utf-8") as record:
        server = http.server.HTTPServer(("127.0.0.1", 0), _handler(script, record))
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            # The handshake runs in accept(); a failed one is dropped like any failed accept.
            server.socket = context.wrap_socket(server.socket, server_side=True)
        serve_until(server, lifetime)


def serve_until(server, lifetime):
    """Reports the server's port on the first line of output and serves for `lifetime` seconds."""
    stopper = threading.Timer(lifetime, server.shutdown)
    stopper.daemon = True
    stopper.start()
    print(server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.05)
    server.server_close()


class ServerProcess:
    """A test server run as a child process that prints its port on its first line of output."""

    def __init__(self, args, name, start_timeout):
        self._process = subprocess.Popen([sys.executable, *args], stdout=subprocess.PIPE, text=True)
        line = []
        reader = threading.Thread(target=lambda: line.append(self._process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(start_timeout)
        if not line or not line[0].strip():
            self.stop()
            raise RuntimeError(f"{name} did not report its port")
        self.port = int(line[0])

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process.stdout.close()


class ScriptedHttpServer(ServerProcess):
    """One server process; `url` is "http://127.0.0.1:{port}" ("https://..." when `tls`, a
    (certificate chain, key) pair of files, is given), `requests()` what it got."""

    def __init__(self, script, directory, lifetime=60.0, start_timeout=10.0, tls=None):
        self._script_path = os.path.join(directory, "http_script.json")
        self._record_path = os.path.join(directory, "http_requests.jsonl")
        with open(self._script_path, "w", encoding="utf-8") as target:
            json.dump(script, target)
        open(self._record_path, "w").close()
        super().__init__([__file__, self._script_path, self._record_path, "--lifetime", str(lifetime),
                          *(["--tls", *tls] if tls else [])], "scripted HTTP server", start_timeout)
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"

    def requests(self):
        with open(self._record_path, encoding="utf-8") as record:
            return [json.loads(line) for line in record]


if __name__ == "__main__":
    arguments = argparse.ArgumentParser(description="Scripted HTTP server for tests.")
    arguments.add_argument("script")
    arguments.add_argument("record")
    arguments.add_argument("--lifetime", type=float, default=60.0)
    arguments.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    options = arguments.parse_args()
    serve(options.script, options.record, options.lifetime, options.tls)
