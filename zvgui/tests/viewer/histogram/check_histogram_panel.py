#!/usr/bin/python3
"""The histogram panel's display histograms of seeded random images, in every mode the panel
offers, must equal numpy's counts: bincount per plane, the planes added for "Gray", the two
greens of a mosaic added for "RGB"."""

import os
import tempfile

import numpy as np

from toolcheck import check, finish, run_json

# Plane (0 red, 1 green of the first row, 2 green of the second row, 3 blue) of the cell
# positions top-left, top-right, bottom-left, bottom-right for the grids BGGR, RGGB, GBRG, GRBG.
BAYER = {0: (3, 1, 2, 0), 1: (0, 1, 2, 3), 2: (1, 3, 0, 2), 3: (1, 0, 3, 2)}


def counts(values, levels):
    return np.bincount(np.asarray(values, dtype=np.int64).ravel(), minlength=levels)


def run(rng, label, channels, bits, grid):
    w, h = 2 * int(rng.integers(8, 40)), 2 * int(rng.integers(8, 40))
    levels = 1 << bits
    dtype = np.uint8 if bits <= 8 else np.uint16
    shape = (h, w) if channels == 1 else (h, w, channels)
    img = rng.integers(0, levels, size=shape, dtype=np.int64).astype(dtype)

    if channels == 1 and grid == 4:
        planes = [counts(img, levels)]
        want = {"Gray": planes}
    elif channels == 1:
        planes = [None] * 4
        for k, plane in enumerate(BAYER[grid]):
            planes[plane] = counts(img[k // 2::2, k % 2::2], levels)
        want = {"Gray": [sum(planes)], "RGB": [planes[0], planes[1] + planes[2], planes[3]],
                "RAW": planes}
    else:
        # 8-bit colour lies blue, green, red in memory.
        order = (2, 1, 0) if bits <= 8 else (0, 1, 2)
        planes = [counts(img[:, :, c], levels) for c in order]
        want = {"Gray": [sum(planes)], "RGB": planes}

    with tempfile.TemporaryDirectory() as tmp:
        img.tofile(os.path.join(tmp, "image.raw"))
        result = run_json(tmp, w, h, channels, bits, grid)
        check(result["modes"] == list(want), f"{label}: modes {result['modes']}")
        for mode, expected in want.items():
            path = os.path.join(tmp, mode + ".out")
            got = np.fromfile(path, dtype=np.uint32) if os.path.exists(path) else np.zeros(0)
            if not check(got.size == len(expected) * levels,
                         f"{label} {mode}: {got.size // max(levels, 1)} planes"):
                continue
            for p, plane in enumerate(got.reshape(-1, levels)):
                check(np.array_equal(plane, expected[p]), f"{label} {mode}: plane {p}")


rng = np.random.default_rng(20261215)
for case in [("8-bit grey", 1, 8, 4), ("8-bit colour", 3, 8, 4), ("8-bit colour with alpha", 4, 8, 4),
             ("12-bit RGGB mosaic", 1, 12, 1), ("12-bit GBRG mosaic", 1, 12, 2),
             ("10-bit BGGR mosaic", 1, 10, 0)]:
    run(rng, *case)
finish("the panel's histograms equal numpy's counts")
