#!/usr/bin/python3
"""Averages of random uint8, uint16 and uint32 images over random rectangles, and clamps of
random images to random colour depths, recomputed with numpy: sums in Python integers (no
wrap), the quotient truncated as C's unsigned division, and samples above 2^bits - 1 set to
it."""

import os
import subprocess
import tempfile

import numpy as np

from toolcheck import TOOL, check, finish

# ExImageDataType values of the unsigned types and their numpy types.
TYPES = {2: np.uint8, 4: np.uint16, 6: np.uint32}

rng = np.random.default_rng(20261215)


def random_images(dtype, count, shape):
    info = np.iinfo(dtype)
    if dtype == np.uint32 and rng.integers(0, 2):
        # Values near the top, whose sums need more than 32 bits.
        low = info.max - (1 << 20)
    else:
        low = 0
    return [rng.integers(low, info.max, shape, dtype=np.uint64, endpoint=True).astype(dtype)
            for _ in range(count)]


def make_case(name, code, dtype, tmp):
    """Writes one case's images and line; returns what the results are checked against."""
    w, h, channels = int(rng.integers(1, 60)), int(rng.integers(1, 40)), int(rng.integers(1, 5))
    count = int(rng.integers(1, 7))
    images = random_images(dtype, count, (h, w, channels))
    rx, ry = int(rng.integers(0, w)), int(rng.integers(0, h))
    rw, rh = int(rng.integers(1, w - rx + 1)), int(rng.integers(1, h - ry + 1))
    bits = int(rng.integers(0, 8 * np.dtype(dtype).itemsize + 1))
    for i, img in enumerate(images):
        img.tofile(os.path.join(tmp, f"{name}-{i}.raw"))
    line = " ".join(map(str, (name, w, h, channels, code, count, rx, ry, rw, rh, bits)))

    sums = sum(img[ry:ry + rh, rx:rx + rw].astype(object) for img in images)
    average = np.array([int(s) // count for s in sums.ravel()], dtype=np.uint64).astype(dtype)
    top = min((1 << bits) - 1, int(np.iinfo(dtype).max))
    clamp = np.minimum(images[0].astype(np.uint64), np.uint64(top)).astype(dtype).ravel()
    what = f"{dtype.__name__} {count} images {w}x{h}x{channels} rect ({rx},{ry},{rw},{rh})"
    return line, (name, dtype, average, clamp, bits, what)


with tempfile.TemporaryDirectory() as tmp:
    lines, expectations = [], []
    for code, dtype in TYPES.items():
        for k in range(12):
            line, expected = make_case(f"t{code}c{k}", code, dtype, tmp)
            lines.append(line)
            expectations.append(expected)
    subprocess.run([TOOL, tmp], input="\n".join(lines) + "\n", text=True, check=True)
    for name, dtype, average, clamp, bits, what in expectations:
        got = np.fromfile(os.path.join(tmp, f"{name}-average.raw"), dtype=dtype)
        check(np.array_equal(got, average), "average of " + what)
        got = np.fromfile(os.path.join(tmp, f"{name}-clamp.raw"), dtype=dtype)
        check(np.array_equal(got, clamp), f"clamp to {bits} bits of " + what)

finish("averages and clamps agree with numpy")
