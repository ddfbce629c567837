"""The musllinux wheel against the manylinux wheel of the same version, each on a CPython of
that version built alike for its C library (release/musl-python.sh, and its --glibc twin):
records, the REST readers and the L2-book stream, rows from bench/libc_rows.py, the two taking
turns over several rounds, the best round of each figure kept: a shared machine's speed drifts
by half and more over minutes, and each side's best round is the one least slowed. Above 1.00
in the last column, musl is slower.

    python bench/compare_libcs.py GLIBC_PYTHON GLIBC_WHEEL MUSL_PYTHON MUSL_WHEEL [--rounds N]

A release module talks only to the exchange's own host names, so the readers and the stream run
in a mount and network namespace of their own (this needs root): /etc/hosts there names
127.0.0.1 for both hosts, and the servers listen on its port 443 with a certificate for them
from a CA of this run, which SSL_CERT_FILE names to the readers."""

import argparse
import http.server
import json
import os
import pathlib
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE / "python"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
from bench_readers import book_message, candle_reply  # noqa: E402
from ws_book_server import make_certificates  # noqa: E402

HOSTS = ("api.hyperliquid.xyz", "api.hyperliquid-testnet.xyz")
NAMESPACE_MARK = "VASKOR_BENCH_LIBC_NAMESPACE"
QUERIES = {"candles": 25, "book": 400}
# The records' loops take a second or so a side: they alternate several times a round, so that
# both sides meet the machine's fast spells.
RECORD_TURNS = 3
STREAM_UPDATES = 20_000


def in_namespace():
    """Runs this script again in new mount and network namespaces; returns only when it already
    runs in them."""
    if os.environ.get(NAMESPACE_MARK):
        return
    if os.geteuid() != 0:
        sys.exit("compare_libcs: needs root, for a namespace in which the exchange's host names lead here")
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    done = subprocess.run(["unshare", "--mount", "--net", "--propagation", "private", sys.executable, __file__,
                           *sys.argv[1:]], env=env)
    sys.exit(done.returncode)


def local_hosts(work):
    hosts = work / "hosts"
    hosts.write_text("127.0.0.1 localhost\n" + "".join(f"127.0.0.1 {name}\n" for name in HOSTS))
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


class InfoHandler(http.server.BaseHTTPRequestHandler):
    """The information endpoint: a candle snapshot of 5,000 candles, or a book of 20 levels."""
    protocol_version = "HTTP/1.1"
    replies = {"candleSnapshot": candle_reply().encode(),
               "l2Book": json.dumps(json.loads(book_message())["data"]).encode()}

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        body = self.replies[request["type"]]
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class InfoServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def query_rows(python, env, cert, key):
    """The readers' rows, against an information endpoint that lives as long as they run: the
    stream's server takes port 443 next."""
    server = InfoServer(("127.0.0.1", 443), InfoHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        rows = {}
        for mode, count in QUERIES.items():
            rows.update(rows_of(python, env, mode, count))
        return rows
    finally:
        server.shutdown()
        server.server_close()


def make_venv(python, wheel, where):
    subprocess.run([python, "-m", "venv", str(where)], check=True)
    subprocess.run([str(where / "bin" / "pip"), "install", "-q", "--disable-pip-version-check", "--no-index",
                    str(wheel)], check=True)
    return str(where / "bin" / "python")


def rows_of(python, env, *args):
    done = subprocess.run([python, str(HERE / "libc_rows.py"), *map(str, args)], env=env, capture_output=True,
                          text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"{python} libc_rows.py {' '.join(map(str, args))} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def stream_rows(python, env, work):
    server = subprocess.Popen([sys.executable, str(ROOT / "tests" / "support" / "ws_book_server.py"), "--tls",
                               str(work / "ws"), "--host", HOSTS[0], "--port", "443", "--mode", "blast",
                               "--count", str(STREAM_UPDATES + 10)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        server.stdout.readline()
        ca = server.stdout.readline().split()[1]
        return rows_of(python, dict(env, SSL_CERT_FILE=ca), "stream", STREAM_UPDATES)
    finally:
        server.stdin.close()
        server.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("glibc_python")
    parser.add_argument("glibc_wheel", type=pathlib.Path)
    parser.add_argument("musl_python")
    parser.add_argument("musl_wheel", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    in_namespace()

    work = pathlib.Path(tempfile.mkdtemp(prefix="compare-libcs-"))
    (work / "ws").mkdir()
    local_hosts(work)
    ca, cert, key = make_certificates(str(work), HOSTS[0])
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["SSL_CERT_FILE"] = ca
    sides = {"glibc": make_venv(args.glibc_python, args.glibc_wheel, work / "venv-glibc"),
             "musl": make_venv(args.musl_python, args.musl_wheel, work / "venv-musl")}
    for side, python in sides.items():
        version = subprocess.run([python, "-c", "import sys, sysconfig; print(sys.version.split()[0], "
                                  "sysconfig.get_config_var('SOABI'))"], capture_output=True, text=True).stdout
        print(f"{side}: {python} ({version.strip()})", flush=True)

    figures = {}  # row -> side -> [figure per run]

    def keep(side, got):
        for row, value in got.items():
            figures.setdefault(row, {}).setdefault(side, []).append(value)

    for _ in range(args.rounds):
        for _ in range(RECORD_TURNS):
            for side, python in sides.items():
                keep(side, rows_of(python, env, "records"))
        for side, python in sides.items():
            keep(side, query_rows(python, env, cert, key))
            keep(side, stream_rows(python, env, work))

    print(f"\nbest of {args.rounds} rounds; musl/glibc above 1.00 means musl is slower")
    print(f"{'row':<58} {'glibc':>10} {'musl':>10} {'musl/glibc':>11}")
    for row, by_side in figures.items():
        glibc, musl = min(by_side["glibc"]), min(by_side["musl"])
        print(f"{row:<58} {glibc:10.2f} {musl:10.2f} {musl / glibc:11.2f}")


if __name__ == "__main__":
    main()
