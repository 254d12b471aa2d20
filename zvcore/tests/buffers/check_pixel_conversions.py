#!/usr/bin/python3
"""Runs the pixel dump program and compares its results with numpy slicing, bit for bit."""

import pathlib
import subprocess
import sys
import tempfile

import numpy as np

# Cell position (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of R, G1, B, G2.
CELLS = {
    0: (3, 1, 0, 2),  # BGGR
    1: (0, 1, 3, 2),  # RGGB
    2: (2, 0, 1, 3),  # GBRG
    3: (1, 0, 2, 3),  # GRBG
}

failures = []


def same(name, got, expected):
    expected = np.ascontiguousarray(expected)
    if got.shape != expected.shape or got.dtype != expected.dtype:
        failures.append(f"{name}: shape {got.shape} {got.dtype}, expected "
                        f"{expected.shape} {expected.dtype}")
    elif got.tobytes() != expected.tobytes():
        failures.append(f"{name}: samples differ")


def cell(img, pos):
    return img[pos // 2::2, pos % 2::2]


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True)
        files = {p.stem: np.load(p) for p in pathlib.Path(folder).glob("*.npy")}

    def load(name):
        if name not in files:
            failures.append(f"{name}: missing")
            return None
        return files[name]

    checked = 0
    for stem in sorted(k[:-4] for k in files if k.startswith("pack_") and k.endswith("_src")):
        src, planes, back = load(stem + "_src"), load(stem + "_planes"), load(stem + "_back")
        channels = src.shape[2]
        order = list(range(channels))
        if channels == 3 and src.dtype == np.uint8:
            order = [2, 1, 0]  # 8-bit colour lies blue first
        same(stem + " planes", planes, np.moveaxis(src[:, :, order], 2, 0))
        same(stem + " back", back, src)
        checked += 1

    for stem in sorted(k[:-4] for k in files if k.startswith("raw_") and k.endswith("_src")):
        grid = int(stem.split("_")[1])
        src, planes, back = load(stem + "_src"), load(stem + "_planes"), load(stem + "_back")
        mono = src[:, :, 0]
        same(stem + " planes", planes, np.stack([cell(mono, p) for p in CELLS[grid]]))
        same(stem + " back", back, src)
        checked += 1

    for stem in sorted(k[:-4] for k in files if k.startswith("geo_") and k.endswith("_src")):
        planar = stem.endswith("_1")
        src = load(stem + "_src")
        rows, cols = (1, 2) if planar else (0, 1)
        axes = [0, 1, 2]
        axes[rows], axes[cols] = axes[cols], axes[rows]
        same(stem + " transposed", load(stem + "_t"), src.transpose(axes))
        same(stem + " transposed twice", load(stem + "_tt"), src)
        mirror = src[:, :, ::-1] if planar else src[:, ::-1, :]
        same(stem + " mirrored", load(stem + "_m"), mirror)
        same(stem + " mirrored twice", load(stem + "_mm"), src)
        checked += 1

    for grid in range(4):
        stem = f"demosaic_{grid}"
        src = load(stem + "_src")
        if src is None:
            continue
        mono = src[:, :, 0]
        for p in range(4):
            same(f"{stem} cell {p}", load(f"{stem}_cell{p}"), cell(mono, p)[:14, :20, None])
        # rect (3, 5, 35, 21) starts at the cell of sample (2, 4) and holds 17 x 10 cells.
        cells = mono[4:24, 2:36]
        r, g1, b, g2 = (cell(cells, p) for p in CELLS[grid])
        green = ((g1.astype(np.uint32) + g2) >> 1).astype(np.uint16)
        same(stem + " rgb", load(stem + "_rgb"), np.stack([r, green, b], axis=2))
        checked += 1

    if checked < 30:
        failures.append(f"only {checked} image sets were checked")
    for f in failures:
        print("FAIL", f)
    print(f"{checked} image sets checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
