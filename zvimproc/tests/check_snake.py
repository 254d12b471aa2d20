#!/usr/bin/python3
"""The snake's strong gradient, edge mask, distance and energy maps of skimage's coins (8 and
12 bits) must equal numpy's, for every thread count and one; a snake started around a bright
disc must end within 2 pixels of the disc's edge, the same contour for one thread."""

import os
import tempfile

import numpy as np
from skimage import data, filters, img_as_uint

from chamferreference import snake_maps
from toolcheck import check, finish, run_json

MAPS = {"gradient": np.int32, "edges": np.uint8, "distance": np.float64, "energy": np.int32}


def check_maps(label, img, bits, ratio):
    h, w = img.shape
    with tempfile.TemporaryDirectory() as tmp:
        img.astype(np.uint8 if bits <= 8 else np.uint16).tofile(os.path.join(tmp, "image.raw"))
        statuses = run_json(tmp, "maps", w, h, bits, ratio)
        outs = {name + t: np.fromfile(os.path.join(tmp, name + t + ".out"), dtype).reshape(h, w)
                for name, dtype in MAPS.items() for t in ("", "1")}
    what = f"{label}, ratio {ratio}"
    if not check(statuses["maps"] == [0, 0], f"{what}: statuses {statuses}"):
        return
    for name, want in zip(MAPS, snake_maps(img, ratio)):
        got = outs[name]
        check(np.array_equal(got, want),
              f"{what}, {name}: {np.count_nonzero(got != want)} samples differ from numpy's")
        check(outs[name + "1"].tobytes() == got.tobytes(), f"{what}, {name}: one thread differs")


coins = data.coins()
deep = img_as_uint(filters.gaussian(coins, 1)) >> 4
for ratio in (0.25, 0.6):
    check_maps("coins", coins, 8, ratio)
    check_maps("coins 12-bit", deep, 12, ratio)

# A bright disc of radius 25 on a dark ground; the snake starts on a circle of radius 38.
size, radius, start = 100, 25, 38
yy, xx = np.mgrid[:size, :size]
centre = (size - 1) / 2
disc = np.where(np.hypot(xx - centre, yy - centre) <= radius, 200, 30).astype(np.uint8)
angles = np.linspace(0, 2 * np.pi, 40, endpoint=False)
initial = np.round(np.c_[centre + start * np.cos(angles), centre + start * np.sin(angles)])
with tempfile.TemporaryDirectory() as tmp:
    disc.tofile(os.path.join(tmp, "image.raw"))
    np.savetxt(os.path.join(tmp, "contour.txt"), initial, fmt="%d")
    out = run_json(tmp, "snake", size, size, 8, 0.3, 0.5, 0.5, 1.0, 0.2, 1, 5, 3, 6, 300)
if check(out["status"] == 0 and out["status1"] == 0, f"disc: statuses {out}"):
    points = np.array(out["contour"], float)
    off = np.abs(np.hypot(points[:, 0] - centre, points[:, 1] - centre) - radius)
    check(len(points) >= 8 and off.max() <= 2,
          f"disc: {len(points)} points, up to {off.max():.2f} from the edge: {out['contour']}")
    check(out["contour1"] == out["contour"], "disc: one thread differs")

finish("snake maps agree with numpy and the snake finds the disc")
