#!/usr/bin/python3
"""Means over a region and under a mask, and the masked population standard deviation, of
random images of every numeric sample type, computed by means_dump and by numpy."""

import os
import tempfile

import numpy as np

from toolcheck import check, finish, run_json

# Data type codes of the image buffers and the numpy types that hold their samples.
TYPES = {1: np.int8, 2: np.uint8, 3: np.int16, 4: np.uint16, 5: np.int32, 6: np.uint32,
         7: np.float32, 8: np.float64, 10: np.int64, 11: np.uint64}


def random_samples(rng, dtype, shape):
    if np.issubdtype(dtype, np.floating):
        return (rng.standard_normal(shape) * 1e3 + 250.0).astype(dtype)
    info = np.iinfo(dtype)
    # 64-bit samples kept small enough that their sums fit in 64 bits.
    lo, hi = (info.min, info.max) if info.bits < 64 else (info.min >> 16, info.max >> 16)
    return rng.integers(lo, hi, size=shape, dtype=dtype, endpoint=True)


def close(got, want, what):
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    ok = got.shape == want.shape and np.allclose(got, want, rtol=1e-12, atol=1e-9)
    return check(ok, f"{what}: {got.tolist()} against numpy {want.tolist()}")


def case(rng, code, channels, packing, layout):
    dtype = TYPES[code]
    w, h = int(rng.integers(8, 60)), int(rng.integers(8, 60))
    shape = (channels, h, w) if packing == 1 else (h, w, channels)
    img = random_samples(rng, dtype, shape)
    mask = (rng.integers(0, 2, size=(h, w)) * rng.integers(1, 256, size=(h, w))).astype(np.uint8)
    rx, ry = int(rng.integers(0, w // 2)), int(rng.integers(0, h // 2))
    rw, rh = int(rng.integers(1, w - rx + 1)), int(rng.integers(1, h - ry + 1))
    planes = [img[c] if packing == 1 else img[:, :, c] for c in range(channels)]
    # Exact sums as numpy integers, or as doubles for floating-point samples.
    wide = np.float64 if np.issubdtype(dtype, np.floating) else object
    averaged = channels
    if packing == 0 and channels > 1 and layout == 1:
        averaged = 3

    with tempfile.TemporaryDirectory() as tmp:
        img.tofile(os.path.join(tmp, "image.raw"))
        mask.tofile(os.path.join(tmp, "mask.raw"))
        with open(os.path.join(tmp, "case.txt"), "w") as f:
            f.write(" ".join(map(str, (w, h, channels, code, packing, layout, rx, ry, rw, rh))))
        got = run_json(tmp)

    label = f"type {code}, {channels} channel(s), packing {packing}, layout {layout}"
    region = [float(planes[c][ry:ry + rh, rx:rx + rw].astype(wide).sum()) / (rw * rh)
              for c in range(averaged)]
    close(got["region"][:averaged], region, f"{label}: region mean")
    sel = mask != 0
    masked = [float(p[sel].astype(np.float64).mean()) if sel.any() else 0.0 for p in planes]
    close(got["masked"], masked, f"{label}: masked mean")
    if channels == 1:
        values = planes[0][sel].astype(np.float64)
        close([got["mean"], got["deviation"]], [values.mean(), values.std(ddof=0)],
              f"{label}: masked mean and deviation")


def main():
    rng = np.random.default_rng(20261215)
    for code in TYPES:
        case(rng, code, 1, 0, 0)
        case(rng, code, 3, 1, 0)
        case(rng, code, 4, 0, 1)
        case(rng, code, 2, 0, 0)
    finish(f"means of {len(TYPES)} sample types agree with numpy")


if __name__ == "__main__":
    main()
