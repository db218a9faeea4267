"""Histograms of the two records of test_dbuff_rand_dpr32.bin.

The self-check test_dbuff_rand_dpr32 writes a 5000 x 5000 array of uniform
deviates and one of standard normal deviates. ``plot`` draws both histograms,
with the ideal densities overlaid, into one PNG. Needs matplotlib.
"""

import math
import os

import numpy as np

from ._format import MalformedRecord


def histogram(values, bins, value_range, chunk=1 << 22):
    """Density histogram of a large (memory-mapped) array, a chunk at a time."""
    flat = values.reshape(-1)
    counts = np.zeros(bins, dtype=np.int64)
    edges = np.linspace(value_range[0], value_range[1], bins + 1)
    for start in range(0, flat.size, chunk):
        c, _ = np.histogram(flat[start:start + chunk], bins=edges)
        counts += c
    width = edges[1] - edges[0]
    return edges, counts / (max(flat.size, 1) * width)


def plot(records, png_path, title=""):
    """Draws the uniform (records[0]) and normal (records[1]) histograms."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    if len(records) < 2:
        raise MalformedRecord(0, f"expected two records, found {len(records)}")
    uniform, normal = records[0], records[1]
    fig, (ax_u, ax_n) = plt.subplots(1, 2, figsize=(12, 4.5))

    edges, density = histogram(uniform, 100, (0.0, 1.0))
    ax_u.stairs(density, edges, fill=True, alpha=0.6, label="dbuff_rand_dpr32")
    ax_u.axhline(1.0, color="k", lw=1.5, label="ideal: 1 on [0, 1]")
    ax_u.set_title(f"uniform deviates, {uniform.size:,} values")
    ax_u.set_xlabel("value")
    ax_u.set_ylabel("density")
    ax_u.set_ylim(0, 1.2)
    ax_u.legend(loc="lower center")

    edges, density = histogram(normal, 160, (-5.0, 5.0))
    ax_n.stairs(density, edges, fill=True, alpha=0.6, label="dbuff_rand_dpr32n")
    x = np.linspace(-5, 5, 400)
    ax_n.plot(x, np.exp(-0.5 * x * x) / math.sqrt(2 * math.pi), "k", lw=1.5, label="ideal: N(0, 1)")
    ax_n.set_title(f"normal deviates, {normal.size:,} values")
    ax_n.set_xlabel("value")
    ax_n.legend(loc="upper right")

    fig.suptitle(os.path.basename(title))
    fig.tight_layout()
    fig.savefig(png_path, dpi=100)
    plt.close(fig)
