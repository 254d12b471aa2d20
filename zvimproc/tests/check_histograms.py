#!/usr/bin/python3
"""Histograms of random 8-, 12- and 16-bit images under random masks, counted by
histogram_dump and by numpy, must agree to the last counter."""

import os
import subprocess
import sys
import tempfile

import numpy as np


def logical(img, c, bits, packing):
    """Logical channel c as a (height, width) array: 8-bit interleaved colour lies B, G, R."""
    if packing == 1:
        return img[c]
    channels = img.shape[2]
    if bits <= 8 and channels in (3, 4) and c < 3:
        return img[:, :, 2 - c]
    return img[:, :, c]


def read(path, dtype):
    return np.fromfile(path, dtype=dtype)


def pairs(second, first, levels):
    """Joint counts keyed by (row = second value, column = first value)."""
    if levels <= 256:
        counts, _, _ = np.histogram2d(second, first, bins=levels,
                                      range=[[0, levels], [0, levels]])
        rows, cols = np.nonzero(counts)
        return {(int(r), int(c)): int(counts[r, c]) for r, c in zip(rows, cols)}
    codes = second.astype(np.int64) * levels + first.astype(np.int64)
    keys, counts = np.unique(codes, return_counts=True)
    return {(int(k // levels), int(k % levels)): int(n) for k, n in zip(keys, counts)}


def items(path, plane):
    quads = read(path, np.int32).reshape(-1, 4)
    return {(int(r), int(c)): int(n) for p, r, c, n in quads if p == plane}


def check(tool, rng, bits, packing, failures):
    w, h, channels = int(rng.integers(20, 70)), int(rng.integers(20, 70)), 3
    levels = 1 << bits
    dtype = np.uint8 if bits <= 8 else np.uint16
    shape = (channels, h, w) if packing == 1 else (h, w, channels)
    first = rng.integers(0, levels, size=shape, dtype=np.int64).astype(dtype)
    # A second image that follows the first closely, so that pairs repeat.
    second = ((first.astype(np.int64) + rng.integers(0, 3, size=shape)) % levels).astype(dtype)
    mask = (rng.integers(0, 2, size=(h, w)) * rng.integers(1, 256, size=(h, w))).astype(np.uint8)
    rx, ry = int(rng.integers(0, w // 2)), int(rng.integers(0, h // 2))
    rw, rh = int(rng.integers(0, w - rx + 1)), int(rng.integers(0, h - ry + 1))
    channel, row, col = int(rng.integers(0, channels)), int(rng.integers(0, h)), int(rng.integers(0, w))

    with tempfile.TemporaryDirectory() as tmp:
        first.tofile(os.path.join(tmp, "first.raw"))
        second.tofile(os.path.join(tmp, "second.raw"))
        mask.tofile(os.path.join(tmp, "mask.raw"))
        args = [tool, tmp] + [str(v) for v in (w, h, channels, bits, packing, rx, ry, rw, rh,
                                               channel, row, col)]
        subprocess.run(args, check=True)
        out = lambda name: os.path.join(tmp, name)
        label = f"bits {bits}, packing {packing}"
        sel = mask != 0

        def expect(name, got, want):
            if not np.array_equal(np.asarray(got), np.asarray(want)):
                failures.append(f"{label}: {name}")

        masked = read(out("masked.out"), np.uint32).reshape(channels, levels)
        rowh = read(out("row.out"), np.uint32).reshape(channels, levels)
        colh = read(out("col.out"), np.uint32).reshape(channels, levels)
        for c in range(channels):
            img = logical(first, c, bits, packing)
            expect(f"masked plane {c}", masked[c], np.bincount(img[sel], minlength=levels))
            expect(f"row plane {c}", rowh[c], np.bincount(img[row][sel[row]], minlength=levels))
            expect(f"column plane {c}", colh[c],
                   np.bincount(img[:, col][sel[:, col]], minlength=levels))

        rect = read(out("rect.out"), np.uint32)
        window = logical(first, channel, bits, packing)[ry:ry + rh, rx:rx + rw]
        wsel = sel[ry:ry + rh, rx:rx + rw]
        expect("rectangle count", rect[0], np.count_nonzero(wsel))
        expect("rectangle", rect[1:], np.bincount(window[wsel], minlength=levels))

        for c in range(channels):
            a, b = logical(first, c, bits, packing), logical(second, c, bits, packing)
            if items(out("joint.out"), c) != pairs(b[sel], a[sel], levels):
                failures.append(f"{label}: joint plane {c}")
        a = logical(first, channel, bits, packing).ravel()
        b = logical(second, channels - 1 - channel, bits, packing).ravel()
        if items(out("pair.out"), 0) != pairs(b, a, levels):
            failures.append(f"{label}: unmasked pair")

        if bits <= 8:
            dense = read(out("dense.out"), np.int32).reshape(levels, levels)
            a, b = logical(first, channel, bits, packing), logical(second, channel, bits, packing)
            want, _, _ = np.histogram2d(b[sel], a[sel], bins=levels,
                                        range=[[0, levels], [0, levels]])
            expect("dense pair", dense, want.astype(np.int32))


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(20261214)
    failures = []
    for bits in (8, 12, 16):
        for packing in (0, 1):
            check(tool, rng, bits, packing, failures)
    for f in failures:
        print("MISMATCH", f)
    print("checked 8-, 12- and 16-bit images, interleaved and planar")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
