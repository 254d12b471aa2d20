#!/usr/bin/python3
"""scipy's distance_transform_cdt on the mask that bench/zvimproc_chamfer_bench.cpp times:
4000 x 3000, set where (7919 x + 104729 y) mod 997 == 0. Prints the best of REPEATS runs
(default 5) for the chessboard and taxicab metrics.

    /usr/bin/python3 bench/chamfer_peers.py [REPEATS]
"""

import sys
import time

import numpy as np
from scipy import ndimage

WIDTH, HEIGHT = 4000, 3000
repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
y, x = np.mgrid[:HEIGHT, :WIDTH].astype(np.int64)
unset = (7919 * x + 104729 * y) % 997 != 0
for metric in ("chessboard", "taxicab"):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        ndimage.distance_transform_cdt(unset, metric=metric)
        best = min(best, time.perf_counter() - start)
    print(f"distance_transform_cdt {metric}: {best * 1000:.0f} ms")
