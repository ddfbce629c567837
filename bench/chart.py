"""Draws the benchmark comparisons that a run recorded (JSON lines from harness.record) as
an SVG bar chart: one bar per comparison, on a logarithmic scale around 1x, to the right when
the module is faster than the library compared, to the left when it is slower.

    python bench/chart.py RESULTS.jsonl OUT.svg
"""

import html
import json
import math
import sys

ROW = 22
LABEL_WIDTH = 470
PLOT_WIDTH = 420
TOP = 48
FASTER, SLOWER = "#2e7d32", "#ef6c00"


def draw(results):
    low = min(0.1, min(r["speedup"] for r in results))
    high = max(100.0, max(r["speedup"] for r in results))
    lo, hi = math.floor(math.log10(low)), math.ceil(math.log10(high))

    def x(value):
        return LABEL_WIDTH + (math.log10(value) - lo) / (hi - lo) * PLOT_WIDTH

    height = TOP + ROW * len(results) + 30
    width = LABEL_WIDTH + PLOT_WIDTH + 70
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           '<text x="10" y="18" font-size="14" font-weight="bold">'
           'How many times faster vaskor_core is than what a Python user would pick instead</text>',
           f'<text x="10" y="36" fill="#555">Right of 1x: faster; left: slower. Logarithmic scale; '
           f'measured in one run (make bench).</text>']
    for power in range(lo, hi + 1):
        value = 10.0 ** power
        px = x(value)
        label = f"{value:g}x"
        out.append(f'<line x1="{px:.1f}" y1="{TOP - 4}" x2="{px:.1f}" y2="{height - 26}" '
                   f'stroke="{"#333" if power == 0 else "#ddd"}"/>')
        out.append(f'<text x="{px:.1f}" y="{height - 10}" text-anchor="middle" fill="#555">{label}</text>')
    group = None
    for row, result in enumerate(results):
        y = TOP + row * ROW
        if result["group"] != group:
            group = result["group"]
            out.append(f'<line x1="10" y1="{y}" x2="{width - 10}" y2="{y}" stroke="#eee"/>')
        text = f'{result["label"]} vs {result["baseline"]}'
        out.append(f'<text x="{LABEL_WIDTH - 8}" y="{y + 15}" text-anchor="end">{html.escape(text)}</text>')
        left, right = sorted((x(1.0), x(result["speedup"])))
        colour = FASTER if result["speedup"] >= 1 else SLOWER
        out.append(f'<rect x="{left:.1f}" y="{y + 4}" width="{max(right - left, 1):.1f}" height="{ROW - 8}" '
                   f'fill="{colour}"/>')
        anchor_x = right + 4 if result["speedup"] >= 1 else left - 4
        anchor = "start" if result["speedup"] >= 1 else "end"
        out.append(f'<text x="{anchor_x:.1f}" y="{y + 15}" text-anchor="{anchor}" fill="{colour}">'
                   f'{result["speedup"]:.2f}x</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    results_path, out_path = sys.argv[1], sys.argv[2]
    with open(results_path) as lines:
        results = [json.loads(line) for line in lines if line.strip()]
    if not results:
        print(f"chart: no results in {results_path}; {out_path} left as it was")
        return 0
    with open(out_path, "w") as out:
        out.write(draw(results))
    print(f"chart: {len(results)} comparisons drawn into {out_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
