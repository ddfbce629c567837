"""Where C++ makes records in bulk, two builds side by side: the CPU time of fetch_candles (5,000
candles), fetch_l2_book (20+20 levels) and an L2-book stream update, each build in turns against
the same local servers, the median of several rounds. Both must be test builds (make build), which
take the endpoints from VASKOR_HL_REST_URL and VASKOR_HL_WS_URL.

    python bench/compare_bulk_records.py A_DIR B_DIR [--rounds N]

A_DIR and B_DIR each hold a vaskor_core module (a build tree's python/ folder). The rows are
bench/libc_rows.py's."""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import threading

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from compare_libcs import InfoHandler, InfoServer  # noqa: E402

ROWS = (("candles", 25), ("book", 400), ("stream", 20_000))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a", type=pathlib.Path)
    parser.add_argument("b", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    info = InfoServer(("127.0.0.1", 0), InfoHandler)
    threading.Thread(target=info.serve_forever, daemon=True).start()
    feed = subprocess.Popen([sys.executable, str(HERE.parent / "tests" / "support" / "ws_book_server.py"),
                             "--mode", "blast", "--count", str(10**9)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        ws_port = int(feed.stdout.readline().split()[1])
        figures = {"a": {}, "b": {}}
        for _ in range(args.rounds):
            for side, module_dir in (("a", args.a), ("b", args.b)):
                env = dict(os.environ, PYTHONPATH=str(module_dir.resolve()), NO_PROXY="127.0.0.1",
                           VASKOR_HL_REST_URL=f"http://127.0.0.1:{info.server_address[1]}",
                           VASKOR_HL_WS_URL=f"ws://127.0.0.1:{ws_port}")
                for mode, count in ROWS:
                    done = subprocess.run([sys.executable, str(HERE / "libc_rows.py"), mode, str(count)], env=env,
                                          capture_output=True, text=True, timeout=600, check=True)
                    for row, value in json.loads(done.stdout).items():
                        figures[side].setdefault(row, []).append(value)
        print(f"{'row':<52} {'A':>9} {'B':>9} {'B/A':>6}")
        for row, values in figures["a"].items():
            a, b = statistics.median(values), statistics.median(figures["b"][row])
            print(f"{row:<52} {a:9.3f} {b:9.3f} {b / a:6.3f}")
    finally:
        feed.stdin.close()
        feed.wait(timeout=30)
        info.shutdown()


if __name__ == "__main__":
    main()
