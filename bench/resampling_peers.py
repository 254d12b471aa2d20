#!/usr/bin/python3
"""Stretch and Demosaic beside skimage and OpenCV, all on one thread.

Usage (from the repository, after building the optimised tree with the benchmarks):

    /usr/bin/python3 bench/resampling_peers.py [build-rel/bench/zvimproc_resampling_bench] [REPEATS]

Writes a 4000 x 3000 16-bit RGGB mosaic of skimage's astronaut (resized, then one sample per
pixel by the grid) beside the program, runs the program with OMP_NUM_THREADS=1, and times the
peers on the same sizes, the best of REPEATS (default 3) counting:
- resampling 2000 x 1500 <-> 4000 x 3000, 16 bits: skimage.transform.resize(order=1,
  preserve_range=True, anti_aliasing=False) and cv2.resize(INTER_LINEAR);
- demosaicing the mosaic: skimage has none, so its figure is the same work done with it,
  the four half-size planes each resized to full size (order=1); OpenCV's
  cvtColor(COLOR_BayerRG2RGB), its bilinear demosaicing.
OpenCV runs with cv2.setNumThreads(1); without cv2 it is reported as not measured.
"""

import json
import os
import subprocess
import sys
import time

import numpy as np
from skimage import data, img_as_uint
from skimage.transform import resize

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build-rel", "bench",
                                                            "zvimproc_resampling_bench")
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 3

try:
    import cv2
    cv2.setNumThreads(1)
except ImportError:
    cv2 = None


def best(f):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def mosaic():
    """astronaut resized to 4000 x 3000 at 16 bits, one sample per pixel as RGGB lays out."""
    big = img_as_uint(resize(data.astronaut(), (3000, 4000), order=1, anti_aliasing=False))
    out = np.empty((3000, 4000), np.uint16)
    out[0::2, 0::2] = big[0::2, 0::2, 0]
    out[0::2, 1::2] = big[0::2, 1::2, 1]
    out[1::2, 0::2] = big[1::2, 0::2, 1]
    out[1::2, 1::2] = big[1::2, 1::2, 2]
    return out


def ours():
    env = dict(os.environ, OMP_NUM_THREADS="1")
    out = subprocess.run([TOOL, "--benchmark_format=json", f"--benchmark_repetitions={REPEATS}",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True, env=env)
    seconds = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "min" and b.get("aggregate_name") != "mean":
            continue
        key = b["run_name"]
        value = b["real_time"] / 1000.0  # milliseconds
        # The best of the repetitions where reported, else their mean.
        if b.get("aggregate_name") == "min" or key not in seconds:
            seconds[key] = value
    return seconds


def main():
    m = mosaic()
    m.tofile(os.path.join(os.path.dirname(os.path.abspath(TOOL)), "resampling_mosaic.raw"))
    small = np.ascontiguousarray(m[::2, ::2])  # 2000 x 1500
    rows = []
    our = ours()

    def peer(name, key, sk, cv):
        s = best(sk)
        c = best(cv) if cv2 is not None and cv is not None else None
        rows.append((name, our[key], s, c))

    peer("Stretch 2000x1500 -> 4000x3000", "BM_Stretch/2000/1500/4000/3000/real_time",
         lambda: resize(small, (3000, 4000), order=1, preserve_range=True, anti_aliasing=False),
         lambda: cv2.resize(small, (4000, 3000), interpolation=cv2.INTER_LINEAR))
    peer("Stretch 4000x3000 -> 2000x1500", "BM_Stretch/4000/3000/2000/1500/real_time",
         lambda: resize(m, (1500, 2000), order=1, preserve_range=True, anti_aliasing=False),
         lambda: cv2.resize(m, (2000, 1500), interpolation=cv2.INTER_LINEAR))
    planes = [np.ascontiguousarray(m[dy::2, dx::2]) for dy in (0, 1) for dx in (0, 1)]
    peer("Demosaic 4000x3000 RGGB", "BM_Demosaic/real_time",
         lambda: [resize(p, (3000, 4000), order=1, preserve_range=True, anti_aliasing=False)
                  for p in planes],
         lambda: cv2.cvtColor(m, cv2.COLOR_BayerRG2RGB))

    print(f"{'operation':34} {'ours s':>8} {'skimage s':>10} {'x':>6} {'OpenCV s':>9} {'x':>6}")
    for name, o, s, c in rows:
        cv_text = f"{c:9.4f} {c / o:6.2f}" if c is not None else f"{'not measured':>16}"
        print(f"{name:34} {o:8.4f} {s:10.4f} {s / o:6.1f} {cv_text}")
    print("x: the peer's time over ours (above 1: ours is faster); all on one thread")


if __name__ == "__main__":
    main()
