"""Which certificates an installed vaskor_core trusts, checked inside a Debian root. A release
build reads no endpoint from the environment, so the exchange's own hosts are played here: the
root's /etc/hosts sends them to 127.0.0.1, and in a network namespace of its own this script may
listen on 127.0.0.1:443. release/trust-check.sh prepares the root for each case and runs it.

    python trust-check.py CASE CERTS

CERTS holds ca.pem, the test CA, and server.pem and server.key, a certificate for the hosts
signed by it. CASE says where the CA is: at one system bundle (debian, rhel, suse, and alpine:
/etc/ssl/cert.pem, Alpine's and macOS's file, which Alpine also links elsewhere), as a hashed
file in /etc/ssl/certs (dir), only at the file SSL_CERT_FILE names or in a folder SSL_CERT_DIR
lists, with no system store (file-var, dir-var), or nowhere (none). The script serves HTTPS and
WSS on 127.0.0.1:443 from a child process (the module holds the interpreter lock while it
waits, so no server can run in this one), then asks mainnet's REST endpoint one information
query and its WebSocket endpoint one L2 book. Where the CA is trusted both must answer; with
no store both must fail: the query with the module's text for it, and the stream (which tells
Python nothing of its failures) without a book and without ever connecting, since it stops at
its TLS set-up. It prints one line per client and exits non-zero on any failure.

Standard library and vaskor_core only; the WebSocket framing comes from ws_book_server.py,
found beside this file or in tests/support.
"""

import json
import os
import pathlib
import select
import socket
import ssl
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
for folder in (HERE, HERE.parent / "tests" / "support"):
    if (folder / "ws_book_server.py").is_file():
        sys.path.insert(0, str(folder))
        break
import ws_book_server

MAINNET = "api.hyperliquid.xyz"
TESTNET = "api.hyperliquid-testnet.xyz"
BUNDLES = [
    "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem",
]
DIRECTORY = "/etc/ssl/certs"
NOT_FOUND = (f"Failed to fetch meta: Request error: error sending request for url (https://{MAINNET}/info): "
             f"no CA certificates found at {', '.join(BUNDLES + [DIRECTORY])}; set SSL_CERT_FILE or SSL_CERT_DIR")

# Each case: the system store the module should find (None: none), and the variables set.
CASES = {
    "debian": (BUNDLES[0], set()),
    "rhel": (BUNDLES[1], set()),
    "suse": (BUNDLES[2], set()),
    "alpine": (BUNDLES[3], set()),
    "dir": (DIRECTORY, set()),
    "file-var": (None, {"SSL_CERT_FILE"}),
    "dir-var": (None, {"SSL_CERT_DIR"}),
    "none": (None, set()),
}
META = {"universe": [{"name": "BTC", "szDecimals": 5}]}
SERVER_START = 10.0  # seconds
BOOK_WAIT = 20.0     # for the first book where one is due
QUIET_WAIT = 4.0     # with no store: long enough for the stream's first attempts
EVENT_LOCK = threading.Lock()


def event(*words):
    with EVENT_LOCK:
        print(*words, flush=True)


# ---- The server (a child process): HTTPS and WSS on one port, as the exchange's host has.

def read_head(conn):
    while b"\r\n\r\n" not in conn.buffer:
        chunk = conn.sock.recv(65536)
        if not chunk:
            raise ConnectionError("peer closed")
        conn.buffer += chunk
    return conn.buffer.split(b"\r\n", 1)[0].decode("latin-1")


def answer_query(conn):
    head, conn.buffer = conn.buffer.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    body = conn.recv_exact(length).decode()
    event("https", head.split(b"\r\n", 1)[0].decode("latin-1"), body)
    reply = json.dumps(META).encode()
    conn.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
              b"Content-Length: " + str(len(reply)).encode() + b"\r\n\r\n" + reply)


def answer_stream(conn):
    conn.handshake()
    while True:  # the subscription first; pings are answered
        opcode, payload = conn.read_frame()
        if opcode == 0x9:
            conn.send(ws_book_server.frame(payload, 0xA))
        elif opcode == 0x8:
            return
        elif opcode == 0x1 and b"subscribe" in payload:
            event("wss", payload.decode())
            break
    conn.send(ws_book_server.frame(ws_book_server.book_text("BTC", 3, time.time_ns()).encode()))
    while True:  # until the client goes
        opcode, payload = conn.read_frame()
        if opcode == 0x9:
            conn.send(ws_book_server.frame(payload, 0xA))
        elif opcode == 0x8:
            conn.send(ws_book_server.frame(payload[:2], 0x8))
            return


def serve_one(sock, context):
    try:
        with context.wrap_socket(sock, server_side=True) as tls:
            tls.settimeout(30)
            conn = ws_book_server.Connection(tls)
            request_line = read_head(conn)
            if request_line.startswith("POST "):
                answer_query(conn)
            elif request_line.startswith("GET "):
                answer_stream(conn)
    except (OSError, ConnectionError, ValueError) as error:
        event("closed", type(error).__name__)


def serve(certs):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certs, "server.pem"), os.path.join(certs, "server.key"))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 443))
    listener.listen(16)

    def accept_loop():
        while True:
            sock, _ = listener.accept()
            event("tcp")
            threading.Thread(target=serve_one, args=(sock, context), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    event("ready")
    sys.stdin.read()  # until the checker closes our stdin or goes away


# ---- The checker.

class Server:
    def __init__(self, certs):
        self.process = subprocess.Popen([sys.executable, __file__, "--serve", certs], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], SERVER_START)
        if not ready or self.process.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError(f"the server did not start on 127.0.0.1:443 within {SERVER_START:.0f} s")

    def stop(self):
        """Ends the server; gives what it saw, one event a line."""
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.stdout.read().splitlines()


def system_store():
    """The store the module's rule finds on this root."""
    for bundle in BUNDLES:
        if os.path.isfile(bundle):
            return bundle
    if os.path.isdir(DIRECTORY) and os.listdir(DIRECTORY):
        return DIRECTORY
    return None


def check_setup(case):
    """The root as the case says: a mistake there would pass or fail for the wrong reason."""
    store, variables = CASES[case]
    problems = []
    if system_store() != store:
        problems.append(f"the system store is {system_store()}, not {store}")
    if {name for name in ("SSL_CERT_FILE", "SSL_CERT_DIR") if os.environ.get(name)} != variables:
        problems.append(f"the variables set are not {sorted(variables) or 'none'}")
    for host in (MAINNET, TESTNET):
        try:
            address = socket.gethostbyname(host)
        except OSError as error:
            address = str(error)
        if address != "127.0.0.1":
            problems.append(f"{host} resolves to {address}")
    return problems


# What a host's openssl.cnf may hold: settings that would make every handshake with this server
# fail (TLS 1.1 at most), and an include of a file that is missing, as RHEL's crypto-policy line
# is where the policy package is absent. The module's own OpenSSL must read none of it.
HOSTILE_OPENSSL_CONF = """\
openssl_conf = openssl_init
[openssl_init]
ssl_conf = ssl_sect
[ssl_sect]
system_default = system_default_sect
[system_default_sect]
MaxProtocol = TLSv1.1
.include /etc/crypto-policies/back-ends/opensslcnf.config
"""


def first_book(stream, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        update = stream.next_update(timeout_ms=500)
        if update is not None:
            return update
    return None


def check(case, certs):
    problems = check_setup(case)
    if problems:
        print(f"{case} setup: FAIL ({'; '.join(problems)})", flush=True)
        return False
    import vaskor_core as vc

    trusted = case != "none"
    server = Server(certs)
    # Only the module sees it: the server has started, and this process's own OpenSSL (the
    # ssl module's) has read its settings already.
    hostile = pathlib.Path(certs) / "hostile-openssl.cnf"
    hostile.write_text(HOSTILE_OPENSSL_CONF)
    os.environ["OPENSSL_CONF"] = str(hostile)
    results = []
    try:
        client = vc.HyperliquidClient()
        try:
            names = client.fetch_meta().symbol_names()
            results.append(("https", trusted and names == ["BTC"], f"answered {names}"))
        except RuntimeError as error:
            results.append(("https", not trusted and str(error) == NOT_FOUND, str(error)))
        stream = client.stream_l2_book("BTC")
        book = first_book(stream, BOOK_WAIT if trusted else QUIET_WAIT)
        del stream
        results.append(("wss", trusted == (book is not None),
                        f"delivered {book}" if book is not None else
                        f"no book in {BOOK_WAIT if trusted else QUIET_WAIT:.0f} s"))
    finally:
        events = server.stop()
    if not trusted:
        # Both stop before connecting when there is no store; anything that reached the
        # server failed for another reason.
        connected = events.count("tcp")
        results = [(name, ok and connected == 0, f"{text}; {connected} connections reached the server")
                   for name, ok, text in results]
    else:
        queries = [e for e in events if e.startswith("https ")]
        subscriptions = [e for e in events if e.startswith("wss ")]
        results = [(name, ok and (queries if name == "https" else subscriptions) != [], text)
                   for name, ok, text in results]
    for name, ok, text in results:
        print(f"{case} {name}: {'ok' if ok else 'FAIL'} ({text})", flush=True)
    return all(ok for _, ok, _ in results)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--serve":
        serve(sys.argv[2])
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print(f"usage: {sys.argv[0]} {{{','.join(CASES)}}} CERTS", file=sys.stderr)
        return 2
    return 0 if check(sys.argv[1], sys.argv[2]) else 1


if __name__ == "__main__":
    sys.exit(main())
