"""Timing helpers shared by the Python benchmarks.

Each figure is the best of several repeats of a timed loop, in nanoseconds per
operation; comparisons are always against a baseline measured in the same run."""

import json
import os
import timeit


def ns_per_op(stmt, number=100_000, repeat=21, globals=None):
    timer = timeit.Timer(stmt, globals=globals)
    best = min(timer.repeat(repeat=repeat, number=number))
    return best / number * 1e9


def record(group, label, baseline, speedup):
    """Keeps one comparison for the chart that bench/run.py draws: how many times faster
    (above 1) or slower (below 1) the module is than `baseline`. Written only when
    VASKOR_BENCH_RESULTS names a file (bench/run.py sets it)."""
    path = os.environ.get("VASKOR_BENCH_RESULTS")
    if path:
        with open(path, "a") as out:
            out.write(json.dumps({"group": group, "label": label, "baseline": baseline, "speedup": speedup}) + "\n")


def report(title, rows):
    """rows: (label, ns_ours, [(baseline label, ns_baseline), ...])"""
    print(title)
    for label, ours, baselines in rows:
        parts = [f"{label:<40} {ours:8.1f} ns"]
        for base_label, base in baselines:
            parts.append(f"{base_label}: {base:8.1f} ns (x{base / ours:5.2f})")
            record(title, label, base_label, base / ours)
        print("  " + " | ".join(parts))
