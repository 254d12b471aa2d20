#!/usr/bin/python3
"""Rectangle PIG against skimage's rank entropy on the same images, in one run.

Usage (from the repository, after building the optimised tree with the benchmarks):

    /usr/bin/python3 bench/skimage_compare.py [build/bench/hm_api_compare_tool] [REPEATS]

The tool defaults to build/bench/hm_api_compare_tool beside this folder; REPEATS (default 5)
is how often our calculation runs per image and thread count, the best wall time counting.
Needs Debian's python3-skimage, numpy, PIL and tifffile.

Four images are written as TIFF into a temporary folder, each skimage's "camera" tiled to
1024 x 1024: 8 bit as it is; 12 bit (camera * 16, clipped to 0..4095); 12 bit plus uniform
integer noise in [-8, 8] (clipped); 16 bit (camera * 257 plus noise in [-128, 128], clipped).
On each, skimage.filters.rank.entropy with a 15 x 15 footprint runs once (slow at 16 bits),
and our rectangle PIG (hw 7, hh 7, Shannon, base 2, PIED off, PIE on) runs on one thread and
on all of them (OMP_NUM_THREADS). The table gives the times in seconds and how many times
faster ours is. The two do not compute the same measure (rank entropy is the window's entropy,
PIG the change when the centre is left out); both count one 15 x 15 window histogram per
pixel, which is what the ratio compares.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
import tifffile
from skimage import data
from skimage.filters.rank import entropy

SIZE = 1024
HALF = 7


def test_images():
    """(name, bits, array) of the four images."""
    camera = data.camera()
    reps = (-(-SIZE // camera.shape[0]), -(-SIZE // camera.shape[1]))
    tiled = np.tile(camera, reps)[:SIZE, :SIZE].astype(np.int64)
    rng = np.random.default_rng(27)
    twelve = np.clip(tiled * 16, 0, 4095)
    noisy = np.clip(twelve + rng.integers(-8, 9, size=twelve.shape), 0, 4095)
    sixteen = np.clip(tiled * 257 + rng.integers(-128, 129, size=tiled.shape), 0, 65535)
    return [
        ("8 bit", 8, tiled.astype(np.uint8)),
        ("12 bit", 12, twelve.astype(np.uint16)),
        ("12 bit + noise", 12, noisy.astype(np.uint16)),
        ("16 bit + noise", 16, sixteen.astype(np.uint16)),
    ]


def time_skimage(image):
    # Its warning about many bins says what the note before the run says.
    warnings.filterwarnings("ignore", message="Bad rank filter performance")
    footprint = np.ones((2 * HALF + 1, 2 * HALF + 1), dtype=bool)
    start = time.perf_counter()
    entropy(image, footprint)
    return time.perf_counter() - start


def time_ours(tool, path, bits, threads, repeats):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    out = subprocess.run([tool, path, str(bits), str(repeats)], env=env, check=True,
                         capture_output=True, text=True).stdout
    result = json.loads(out.strip().splitlines()[-1])
    if not result.get("ok"):
        raise SystemExit(f"{tool} failed on {path}: {result}")
    return result["best"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, os.pardir, "build", "bench", "hm_api_compare_tool")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.access(tool, os.X_OK):
        raise SystemExit(f"no timing tool at {tool}: build the target hm_api_compare_tool")
    cores = os.cpu_count() or 1
    rows = []
    with tempfile.TemporaryDirectory(prefix="quillaine-compare-") as folder:
        for index, (name, bits, image) in enumerate(test_images()):
            path = os.path.join(folder, f"camera{index}.tif")
            tifffile.imwrite(path, image)
            note = " (slow at 16 bits: a minute or two)" if bits == 16 else ""
            print(f"{name}: skimage rank entropy 15x15{note}...", flush=True)
            theirs = time_skimage(image)
            print(f"{name}: ours on 1 and on {cores} threads...", flush=True)
            one = time_ours(tool, path, bits, 1, repeats)
            alls = time_ours(tool, path, bits, cores, repeats)
            rows.append((name, theirs, one, alls))

    print()
    print(f"camera tiled to {SIZE}x{SIZE}, 15x15 window; times in seconds, best of {repeats} "
          f"for ours")
    header = ("image", "skimage", "ours 1 thr", f"ours {cores} thr", "ratio 1 thr",
              f"ratio {cores} thr")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for name, theirs, one, alls in rows:
        print(f"| {name} | {theirs:.3f} | {one:.4f} | {alls:.4f} | {theirs / one:.0f}x | "
              f"{theirs / alls:.0f}x |")


if __name__ == "__main__":
    main()
