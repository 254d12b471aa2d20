#!/usr/bin/python3
"""Writes the pictures of zvimproc_median_bench and times the peers on them.

camera resized to 4000 x 3000 (linear interpolation) as 16-bit, 12-bit (the 16-bit >> 4) and
8-bit raw samples, row by row, into the folder given (default "median-images"). Then the time of
one run of scipy.ndimage.median_filter (16 and 12 bits), skimage.filters.rank.median (12 bits)
and OpenCV's medianBlur (16 bits at radius 1, the only 16-bit size it offers beyond 2; 8 bits
at 7 and 25) at radii 1, 7 and 25. The slow ones run on a centred crop and are scaled by the
ratio of areas (marked "crop"). OpenCV runs on one thread and on all.

usage: median_peers.py [folder] [--no-timing]
"""

import os
import sys
import time

import numpy as np
from scipy import ndimage
from skimage import data, filters, img_as_ubyte, img_as_uint, transform
from skimage.morphology import square

WIDTH, HEIGHT = 4000, 3000
# Largest area timed in full, in pixels; beyond it a crop of about this area per radius.
FULL_AREA = {1: WIDTH * HEIGHT, 7: 750_000, 25: 190_000}


def pictures():
    smooth = transform.resize(data.camera(), (HEIGHT, WIDTH), order=1)
    deep = img_as_uint(smooth)
    return {16: deep, 12: deep >> 4, 8: img_as_ubyte(smooth)}


def centre(img, area):
    if area >= img.size:
        return img, 1.0
    scale = (area / img.size) ** 0.5
    h, w = int(img.shape[0] * scale), int(img.shape[1] * scale)
    y, x = (img.shape[0] - h) // 2, (img.shape[1] - w) // 2
    part = np.ascontiguousarray(img[y:y + h, x:x + w])
    return part, img.size / part.size


def timed(run, img, radius):
    """Seconds of one run on the whole picture; runs under a second are repeated and the best
    of three taken, which also leaves out a first call's warming up."""
    part, factor = centre(img, FULL_AREA[radius])
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run(part)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
        if seconds >= 1.0:
            break
    return best * factor, " (crop)" if factor > 1 else ""


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    folder = args[0] if args else "median-images"
    os.makedirs(folder, exist_ok=True)
    pics = pictures()
    for bits, img in pics.items():
        img.tofile(os.path.join(folder, f"camera{bits}.raw"))
    print(f"pictures written to {folder}")
    if "--no-timing" in sys.argv:
        return

    import cv2

    rows = []
    for radius in (1, 7, 25):
        d = 2 * radius + 1
        for bits in (16, 12):
            s, note = timed(lambda p: ndimage.median_filter(p, size=d), pics[bits], radius)
            rows.append((f"scipy median_filter, {bits} bits", radius, "1", s, note))
        s, note = timed(lambda p: filters.rank.median(p, square(d)), pics[12], radius)
        rows.append(("skimage rank.median, 12 bits", radius, "1", s, note))
        cv_bits = 16 if radius == 1 else 8
        for threads in (1, 0):
            cv2.setNumThreads(threads if threads else os.cpu_count())
            s, note = timed(lambda p: cv2.medianBlur(p, d), pics[cv_bits], radius)
            rows.append((f"OpenCV medianBlur, {cv_bits} bits", radius,
                         str(threads or os.cpu_count()), s, note))
    print(f"{'peer':34} {'radius':>6} {'threads':>7} {'seconds':>9}")
    for name, radius, threads, seconds, note in rows:
        print(f"{name:34} {radius:>6} {threads:>7} {seconds:9.3f}{note}")


if __name__ == "__main__":
    main()
