"""What the certificate store costs an information query. Each HyperliquidClient query makes
a new HTTP client and a new TLS connection; the store it verifies against is the process's
own, read once and kept while its files are unchanged. Three stores, against one local HTTPS
server (the test build's VASKOR_HL_REST_URL points the client at it), interleaved over
several rounds, median time per fetch_meta():

  one certificate   SSL_CERT_FILE names the test CA alone: the floor
  Debian's bundle   no variable: /etc/ssl/certs/ca-certificates.crt (as root, the bundle with
                    the test CA added is mounted over it in a mount namespace of this process;
                    otherwise SSL_CERT_FILE names such a copy)
  a whole folder    SSL_CERT_DIR=/etc/ssl/certs and SSL_CERT_FILE naming the test CA, as many
                    CI machines and container images set them

Each is reported against the first: 1.0 means the store costs nothing more."""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from harness import record

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import http_script_server  # noqa: E402
import ws_book_server  # noqa: E402

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SYSTEM_FOLDER = "/etc/ssl/certs"
ROUNDS = 5
QUERIES = 40
META = {"universe": [{"name": "BTC", "szDecimals": 5}]}
NAMESPACE_MARK = "VASKOR_BENCH_TRUST_NAMESPACE"


def in_mount_namespace(bundle):
    """Runs this script again in a mount namespace of its own, with `bundle` mounted over the
    system bundle there; False when that cannot be had (not root, no unshare)."""
    if os.environ.get(NAMESPACE_MARK) or os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    env = dict(os.environ, **{NAMESPACE_MARK: bundle})
    script = 'mount --bind "$1" "$2" && shift 2 && exec "$@"'
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", bundle,
                           SYSTEM_BUNDLE, sys.executable, __file__], env=env)
    sys.exit(done.returncode)


def main():
    import vaskor_core as vc

    mark = os.environ.get(NAMESPACE_MARK)
    work = pathlib.Path(mark).parent if mark else pathlib.Path(tempfile.mkdtemp())
    ca, cert, key = (str(work / n) for n in ("ca.pem", "server.pem", "server.key"))
    bundle = work / "debian-bundle-and-test-ca.crt"
    if not mark:
        ws_book_server.make_certificates(str(work))
        bundle.write_text(pathlib.Path(SYSTEM_BUNDLE).read_text() + pathlib.Path(ca).read_text())
        in_mount_namespace(str(bundle))  # exits when it ran there
    mounted = bool(mark)
    certificates = pathlib.Path(SYSTEM_BUNDLE).read_text().count("BEGIN CERTIFICATE") - mounted
    folder_files = sum(1 for p in pathlib.Path(SYSTEM_FOLDER).iterdir() if p.is_file())

    cases = [
        ("one certificate", {"SSL_CERT_FILE": ca}),
        (f"Debian's bundle ({certificates} certificates) and the CA",
         {} if mounted else {"SSL_CERT_FILE": str(bundle)}),
        (f"{SYSTEM_FOLDER} ({folder_files} files) and a file", {"SSL_CERT_FILE": ca, "SSL_CERT_DIR": SYSTEM_FOLDER}),
    ]
    total = ROUNDS * len(cases) * (QUERIES + 1) + 10
    server = http_script_server.ScriptedHttpServer({"/info": [{"body": META}] * total}, str(work), lifetime=600,
                                                   tls=(cert, key))
    os.environ["VASKOR_HL_REST_URL"] = server.url
    for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
        os.environ.pop(name, None)
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1"
    times = {label: [] for label, _ in cases}
    try:
        client = vc.HyperliquidClient()
        for _ in range(ROUNDS):
            for label, variables in cases:
                for name in ("SSL_CERT_FILE", "SSL_CERT_DIR"):
                    os.environ.pop(name, None)
                os.environ.update(variables)
                client.fetch_meta()  # the first query after a change builds the store
                for _ in range(QUERIES):
                    started = time.perf_counter_ns()
                    client.fetch_meta()
                    times[label].append(time.perf_counter_ns() - started)
    finally:
        server.stop()

    where = "mounted over the system bundle" if mounted else "named by SSL_CERT_FILE"
    print(f"fetch_meta() over a new TLS connection, median of {ROUNDS} x {QUERIES} (Debian's bundle {where})")
    floor = statistics.median(times[cases[0][0]])
    for label, _ in cases:
        median = statistics.median(times[label])
        print(f"  {label:<45} {median / 1e6:7.2f} ms  x{median / floor:5.2f} of one certificate")
        if label != cases[0][0]:
            record("trust store", f"query, {label}", "query, one certificate", floor / median)


if __name__ == "__main__":
    main()
