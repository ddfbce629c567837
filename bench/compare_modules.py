"""Two builds of the module side by side: every bench/python script runs against each, in
turns, and each comparison it records (the module's speed-up over its baseline library,
measured in the same run) is set against the other build's. A ratio of 1.00 is the same
speed; above 1, build B is faster.

    python bench/compare_modules.py A_DIR B_DIR [--rounds N] [--only bench_x.py ...]

A_DIR and B_DIR each hold a vaskor_core module: a build tree's python/ folder, whose build
tree also gives the C++ benchmarks that some scripts run, or a wheel unpacked. The baselines run in both, so the machine's drift between turns cancels out of the
ratio as far as it hits both alike; several rounds, taking each figure's median, damp the rest.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def run_once(script, module_dir, build_dir):
    with tempfile.NamedTemporaryFile("r", suffix=".jsonl") as results:
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([str(module_dir), str(HERE / "python")])
        env["VASKOR_BUILD"] = str(build_dir)
        env["VASKOR_BENCH_RESULTS"] = results.name
        done = subprocess.run([sys.executable, str(script)], env=env, stdout=subprocess.DEVNULL)
        if done.returncode != 0:
            print(f"{script.name} failed against {module_dir} (exit {done.returncode})", file=sys.stderr)
        return [json.loads(line) for line in results.read().splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a", type=pathlib.Path)
    parser.add_argument("b", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=None)
    args = parser.parse_args()
    scripts = sorted((HERE / "python").glob("bench_*.py"))
    if args.only:
        scripts = [s for s in scripts if s.name in args.only]
    print(f"{'benchmark':<20} {'comparison':<70} {'A':>7} {'B':>7} {'B/A':>6}", flush=True)
    ratios = []
    for script in scripts:
        speedups = {}  # (group, label) -> {"a": [...], "b": [...]}
        for _ in range(args.rounds):
            for side, module_dir in (("a", args.a), ("b", args.b)):
                for row in run_once(script, module_dir.resolve(), module_dir.resolve().parent):
                    key = (row["group"], row["label"] + " vs " + row["baseline"])
                    speedups.setdefault(key, {"a": [], "b": []})[side].append(row["speedup"])
        # Each script's figures as soon as it is done: a long run shows what it has.
        for (group, label), runs in speedups.items():
            if not runs["a"] or not runs["b"]:
                continue
            a, b = statistics.median(runs["a"]), statistics.median(runs["b"])
            ratios.append(b / a)
            print(f"{script.stem:<20} {(group + ': ' + label)[-70:]:<70} {a:7.2f} {b:7.2f} {b / a:6.2f}", flush=True)
    if ratios:
        print(f"median B/A over {len(ratios)} comparisons: {statistics.median(ratios):.2f} "
              f"(range {min(ratios):.2f} to {max(ratios):.2f})")


if __name__ == "__main__":
    main()
