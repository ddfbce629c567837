"""A scripted WebSocket server for the stream tests and benchmark, run as its own process
(the module holds the interpreter lock while it waits, so no server may live in the
process that reads a stream). Standard library only.

    python ws_book_server.py [--tls DIR [--host NAME]] [--port P] [--mode hold|blast|paced] [--count N]
                             [--rate R] [--levels L] [--age-ms A]

It listens on 127.0.0.1, at port P or a free one, and prints "PORT <n>" (and "CA <file>" with
--tls, the certificate to trust through SSL_CERT_FILE; the server's names 127.0.0.1, or NAME)
on its first lines. Every connection waits
for the subscription text, then:
  hold   sends one book and keeps the connection open until the client goes;
  blast  sends `count` books as fast as it can, then holds;
  paced  sends `count` books at `rate` per second, then holds.
Each book's "time" is the wall clock in nanoseconds when it was handed to the socket, so
a reader can tell how long it took to arrive; with --age-ms, it is the wall clock in
milliseconds, as the exchange stamps books, less A. The server stops when its stdin closes.
"""

import argparse
import base64
import hashlib
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def make_certificates(directory, host=None):
    """A CA and a server certificate it signs, made with the openssl tool: for 127.0.0.1, or for
    the DNS name `host` when given."""
    ca_key, ca, key, csr, cert = (os.path.join(directory, n) for n in ("ca.key", "ca.pem", "server.key",
                                                                        "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    with open(ext, "w") as out:
        out.write(f"subjectAltName={'DNS:' + host if host else 'IP:127.0.0.1'}\nbasicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=vaskor stream test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                   **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", f"/CN={host or '127.0.0.1'}"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


def book_text(coin, levels, stamp_ns):
    def side(base, sign):
        return ",".join(f'{{"px":"{base + sign * i * 0.5:.1f}","sz":"{1.25 + i * 0.01:.4f}","n":{i + 1}}}'
                        for i in range(levels))
    return (f'{{"channel":"l2Book","data":{{"coin":"{coin}","time":{stamp_ns},'
            f'"levels":[[{side(67000.0, -1)}],[{side(67000.5, 1)}]]}}}}')


def frame(payload, opcode=0x1):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.lock = threading.Lock()

    def recv_exact(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("peer closed")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def handshake(self):
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("peer closed")
            self.buffer += chunk
        request, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        key = b""
        for line in request.split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"sec-websocket-key":
                key = value.strip()
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
        self.send(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")

    def read_frame(self):
        b0, b1 = self.recv_exact(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self.recv_exact(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self.recv_exact(8))[0]
        mask = self.recv_exact(4) if b1 & 0x80 else b"\0\0\0\0"
        data = bytearray(self.recv_exact(n))
        for i in range(n):
            data[i] ^= mask[i % 4]
        return b0 & 0x0F, bytes(data)

    def send(self, data):
        with self.lock:
            self.sock.sendall(data)


def serve(sock, args):
    conn = Connection(sock)
    try:
        conn.handshake()
        # The subscription text comes first; pings are answered and the rest ignored.
        while True:
            opcode, payload = conn.read_frame()
            if opcode == 0x9:
                conn.send(frame(payload, 0xA))
            elif opcode == 0x8:
                return
            elif opcode == 0x1 and b"subscribe" in payload:
                break
        threading.Thread(target=send_books, args=(conn, args), daemon=True).start()
        while True:
            opcode, payload = conn.read_frame()
            if opcode == 0x9:
                conn.send(frame(payload, 0xA))
            elif opcode == 0x8:
                conn.send(frame(payload[:2], 0x8))
                return
    except (OSError, ConnectionError, ValueError):
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def book_clock(args):
    """The books' stamp: nanoseconds now, or with --age-ms milliseconds that long ago."""
    if args.age_ms is None:
        return time.time_ns
    return lambda: time.time_ns() // 1_000_000 - args.age_ms


def stamped_frames(args):
    """Frames of one book whose stamp is filled in at send time (stamps of one clock all have
    the same number of digits, so every frame has the same length)."""
    marker = 10 ** (len(str(book_clock(args)())) - 1)
    prefix, suffix = frame(book_text(args.coin, args.levels, marker).encode()).split(str(marker).encode())
    return lambda stamp: prefix + str(stamp).encode() + suffix


def send_books(conn, args):
    make = stamped_frames(args)
    now = book_clock(args)
    try:
        if args.mode == "hold":
            conn.send(make(now()))
        elif args.mode == "blast":
            # Stamped and handed over in small batches, so the stamps stay close to the send.
            batch = 32
            for start in range(0, args.count, batch):
                one = make(now())
                conn.send(one * min(batch, args.count - start))
        elif args.mode == "paced":
            interval = 1.0 / args.rate
            next_at = time.perf_counter()
            for _ in range(args.count):
                next_at += interval
                while time.perf_counter() < next_at:
                    pass
                conn.send(make(now()))
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", metavar="DIR")
    parser.add_argument("--mode", choices=("hold", "blast", "paced"), default="hold")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--rate", type=float, default=1000.0)
    parser.add_argument("--levels", type=int, default=20)
    parser.add_argument("--coin", default="BTC")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--host", help="the DNS name the certificate names, instead of 127.0.0.1")
    parser.add_argument("--age-ms", type=int, help="stamp books in milliseconds, this long ago")
    args = parser.parse_args()

    context = None
    lines = []
    if args.tls:
        ca, cert, key = make_certificates(args.tls, args.host)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        lines.append(f"CA {ca}")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    print(f"PORT {listener.getsockname()[1]}", *lines, sep="\n", flush=True)

    def accept_loop():
        while True:
            sock, _ = listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if context:
                try:
                    sock = context.wrap_socket(sock, server_side=True)
                except (OSError, ssl.SSLError):
                    sock.close()
                    continue
            threading.Thread(target=serve, args=(sock, args), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()  # runs until the parent closes our stdin or goes away


if __name__ == "__main__":
    main()
