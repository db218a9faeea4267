#!/usr/bin/env python3
"""Draws the benchmark chart of docs/performance.md from Google Benchmark JSON.

Usage: plot_bench.py OUT.png RESULT.json [RESULT.json ...]

Each bar is one benchmark's median real time (the mean when the run has no
median aggregate, the single run when it has no aggregates), in milliseconds
per iteration, grouped by the file it came from and sorted by name. Compare bars of one file
only: every file is one run of one program, with its baselines in the run.
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

_UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(path):
    """(name, milliseconds) per benchmark of one JSON file, in file order."""
    with open(path) as f:
        doc = json.load(f)
    picked = {}
    order = []
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        kind = b.get("aggregate_name", "")
        rank = {"median": 0, "mean": 1, "": 2}.get(kind)
        if rank is None or b.get("error_occurred"):
            continue
        ms = b["real_time"] * _UNIT_MS[b.get("time_unit", "ns")]
        if name not in picked:
            order.append(name)
        if name not in picked or rank < picked[name][0]:
            picked[name] = (rank, ms)
    # Sorted by name, so that each benchmark sits next to its relatives also
    # when the run interleaved them.
    return sorted((n.replace("/real_time", ""), picked[n][1]) for n in order)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out, files = argv[1], argv[2:]
    groups = [(path, medians(path)) for path in files]
    groups = [(p, rows) for p, rows in groups if rows]
    if not groups:
        sys.stderr.write("plot_bench.py: no benchmark results in the given files\n")
        return 1
    fig, axes = plt.subplots(len(groups), 1, figsize=(10, 0.32 * sum(len(r) for _, r in groups) + 1.2 * len(groups)),
                             squeeze=False)
    for ax, (path, rows) in zip(axes[:, 0], groups):
        names = [n for n, _ in rows]
        values = [v for _, v in rows]
        ax.barh(range(len(rows)), values, color="#4477aa")
        ax.set_yticks(range(len(rows)))
        ax.set_yticklabels(names, fontsize=7)
        ax.invert_yaxis()
        ax.set_xscale("log")
        ax.set_xlabel("ms per iteration (median real time, log scale)")
        ax.set_title(path.rsplit("/", 1)[-1], fontsize=9)
        for i, v in enumerate(values):
            ax.text(v, i, f" {v:.3g}", va="center", fontsize=6)
    fig.tight_layout()
    fig.savefig(out, dpi=120)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
