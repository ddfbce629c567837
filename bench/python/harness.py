"""Timing helpers shared by the Python benchmarks.

Each figure is the best of several repeats of a timed loop, in nanoseconds per
operation; comparisons are always against a baseline measured in the same run."""

import timeit


def ns_per_op(stmt, number=100_000, repeat=21, globals=None):
    timer = timeit.Timer(stmt, globals=globals)
    best = min(timer.repeat(repeat=repeat, number=number))
    return best / number * 1e9


def report(title, rows):
    """rows: (label, ns_ours, [(baseline label, ns_baseline), ...])"""
    print(title)
    for label, ours, baselines in rows:
        parts = [f"{label:<40} {ours:8.1f} ns"]
        for base_label, base in baselines:
            parts.append(f"{base_label}: {base:8.1f} ns (x{base / ours:5.2f})")
        print("  " + " | ".join(parts))
