#!/usr/bin/python3
"""Sobel magnitudes of every picture (each channel of astronaut on its own) must equal
trunc(hypot) of scipy.ndimage.sobel on int32 in the interior, with the zeroed border kept, for
every thread count; several channels are refused."""

from filtercheck import pictures, run, sobel_reference
from toolcheck import check, finish

for label, img, bits in pictures(["camera", "moon", "coins", "astronaut+alpha"]):
    planes = [img] if img.ndim == 2 else [img[:, :, c] for c in range(img.shape[2])]
    for c, plane in enumerate(planes):
        what = f"{label} channel {c}"
        statuses, outs = run(plane.copy(), bits, "sobel")
        if not check(statuses == {"sobel": [0, 0]},
                     f"{what}: statuses {statuses}"):
            continue
        want = sobel_reference(plane)
        check((outs["sobel"] == want).all(),
              f"{what}: {int((outs['sobel'] != want).sum())} samples differ from scipy's")
        check((outs["sobel1"] == outs["sobel"]).all(), f"{what}: one thread differs")
    if img.ndim == 3:
        statuses, _ = run(img, bits, "sobel")
        check(statuses == {"sobel": [0xA0004313, 0xA0004313]}, f"{label}: {statuses}")

finish("Sobel magnitudes agree with scipy")
