"""Focuses a simulated bench over a blurred stack and compares the curve with scipy.

The stack is skimage's camera picture, scaled to 16 bits and blurred by
scipy.ndimage.gaussian_filter with a sigma proportional to |k - 13| for planes k = 0 ... 20,
plus seeded noise; plane 13, at 6.5 mm, is the sharp one. The autofocus must report 6.5 mm,
have measured plane k at step k (no frame captured before a move), and its curve must be the
variance of scipy.ndimage.laplace of each plane.

Usage: check_autofocus.py AUTOFOCUS_TOOL
"""

import tempfile
from pathlib import Path

import numpy as np
from scipy import ndimage
from skimage import data

from toolcheck import check, finish, run_json

rng = np.random.default_rng(3210)
base = data.camera()[::4, ::4].astype(np.float64) * 257.0
height, width = base.shape
planes = []
for k in range(21):
    blurred = ndimage.gaussian_filter(base, sigma=0.6 * abs(k - 13))
    noisy = blurred + rng.normal(0.0, 30.0, base.shape)
    planes.append(np.clip(np.rint(noisy), 0, 65535).astype("<u2"))

expected = [float(np.var(ndimage.laplace(p.astype(np.float64)))) for p in planes]
check(int(np.argmax(expected)) == 13, "the stack's sharpest plane is 13")

with tempfile.TemporaryDirectory() as folder:
    for k, plane in enumerate(planes):
        (Path(folder) / f"plane_{k:02d}.raw").write_bytes(plane.tobytes())
    result = run_json(folder, width, height, len(planes), timeout=300)

check(result["position"] == 6.5 and result["unit"] == 1,
      f"focus at {result['position']} in unit {result['unit']}, not 6.5 mm")
check(result["planes"] == list(range(21)), f"planes measured: {result['planes']}")
curve = result["curve"]
check(len(curve) == 21, f"{len(curve)} curve points")
for k, (position, value) in enumerate(curve[:21]):
    check(abs(position - 0.5 * k) < 1e-12, f"point {k} at {position} mm")
    check(abs(value - expected[k]) <= 1e-9 * expected[k],
          f"point {k}: {value!r} against scipy's {expected[k]!r}")

finish("autofocus curve matches scipy's variance of the Laplacian")
