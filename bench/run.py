"""Runs every benchmark: the Python scripts in bench/python (against the module in the
build tree) and the C++ *_bench executables of the build. Each prints its own figures,
as ratios against a baseline measured in the same run. The Python scripts also record
their comparisons, which are drawn into docs/pictures/benchmarks.svg for the manual."""

import os
import pathlib
import subprocess
import sys


def main() -> int:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/dev").resolve()
    here = pathlib.Path(__file__).resolve().parent
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(build / "python"), str(here / "python"),
                                                      env.get("PYTHONPATH", "")]))
    env["VASKOR_BUILD"] = str(build)
    results = build / "bench-results.jsonl"
    results.write_text("")
    env["VASKOR_BENCH_RESULTS"] = str(results)
    status = 0
    for script in sorted((here / "python").glob("bench_*.py")):
        print(f"== {script.name}", flush=True)
        status |= subprocess.call([sys.executable, str(script)], env=env)
    for exe in sorted((build / "bench").rglob("*_bench")):
        if exe.is_file() and os.access(exe, os.X_OK):
            print(f"== {exe.name}", flush=True)
            status |= subprocess.call([str(exe)])
    chart = here.parent / "docs" / "pictures" / "benchmarks.svg"
    status |= subprocess.call([sys.executable, str(here / "chart.py"), str(results), str(chart)])
    return status


if __name__ == "__main__":
    sys.exit(main())
