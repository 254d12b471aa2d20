#!/usr/bin/python3
"""Chamfer distances of masks made from skimage's pictures: mask 0 must equal scipy's
chessboard distance transform, masks 1-4 a numpy two-pass reference, both exactly, for every
thread count and one; masks 1-4 lie within 6 %, 2.1 %, 1.7 % and 0.5 % of scipy's Euclidean
distance wherever that is at least 5."""

import os
import tempfile

import numpy as np
from scipy import ndimage
from skimage import data, feature

from chamferreference import chamfer
from toolcheck import check, finish, run_json

TOLERANCE = {1: 0.06, 2: 0.021, 3: 0.017, 4: 0.005}


def masks():
    rng = np.random.default_rng(34)
    camera = data.camera()[100:340, 120:420]
    sparse = rng.random((200, 260)) < 0.0015
    yield "camera edges", feature.canny(camera, sigma=3)
    yield "bright coins", data.coins()[:, :300] > 170
    yield "sparse points", sparse
    yield "one point off the corner", np.pad([[1]], ((3, 150), (170, 2))) != 0


def run(mask):
    h, w = mask.shape
    with tempfile.TemporaryDirectory() as tmp:
        mask.astype(np.uint8).tofile(os.path.join(tmp, "mask.raw"))
        statuses = run_json(tmp, "chamfer", w, h)
        outs = {name: np.fromfile(os.path.join(tmp, name + ".out"), np.float64).reshape(h, w)
                for name in [f"chamfer{t}_{m}" for m in range(5) for t in ("", "1")]}
    return statuses, outs


for label, mask in masks():
    statuses, outs = run(mask)
    edt = ndimage.distance_transform_edt(mask == 0)
    for m in range(5):
        what = f"{label}, mask {m}"
        if not check(statuses[str(m)] == [0, 0], f"{what}: statuses {statuses[str(m)]}"):
            continue
        got = outs[f"chamfer_{m}"]
        if m == 0:
            want = ndimage.distance_transform_cdt(mask == 0, metric="chessboard").astype(float)
        else:
            want = chamfer(mask, m)
        check(np.array_equal(got, want),
              f"{what}: {np.count_nonzero(got != want)} distances differ from the reference")
        check(outs[f"chamfer1_{m}"].tobytes() == got.tobytes(), f"{what}: one thread differs")
        if m:
            far = edt >= 5
            error = np.abs(got[far] - edt[far]) / edt[far]
            check(far.any() and error.max() <= TOLERANCE[m],
                  f"{what}: {error.max():.4f} from the Euclidean distance")

finish("chamfer distances agree with scipy and numpy")
