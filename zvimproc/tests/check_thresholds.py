#!/usr/bin/python3
"""Thresholds (numpy.where), Otsu thresholds (skimage.filters.threshold_otsu) and border
images (numpy.pad, symmetric and constant) of skimage's sample images at 8, 12 and 16 bits,
computed by thresholds_dump and independently here; the program's results must also be the
same bytes for one thread and for several."""

import json
import os
import subprocess
import tempfile

import numpy as np
from skimage import data, filters, img_as_uint

from toolcheck import TOOL, check, finish

BORDER = (37, 12, 50, 29)  # left, top, right, bottom
RECT = (40, 30, 200, 150)  # x, y, width, height
BASE_T = np.array([60, 110, 160, 200])
BASE_LO = np.array([3, 5, 7, 9])
BASE_HI = np.array([250, 240, 230, 220])
BYTES = np.array([255, 200, 150, 100])
FILES = ["binary", "masked", "gt", "gtcolour", "kept", "keptcolour", "inplace", "mirror",
         "mirrorrect", "safe"]


def images():
    """(name, array with channels last, bits) for every image and depth."""
    astronaut = data.astronaut()
    h, w = astronaut.shape[:2]
    alpha = ((np.arange(w)[None, :] + 2 * np.arange(h)[:, None]) % 256).astype(np.uint8)
    bases = [("camera", data.camera()), ("moon", data.moon()), ("coins", data.coins()),
             ("astronaut", astronaut), ("astronaut+alpha", np.dstack([astronaut, alpha]))]
    for name, full in bases:
        # A 256 x 240 crop keeps the run short and still holds the rectangle and borders.
        img = np.ascontiguousarray(full[40:280, 64:320])
        yield name, img, 8
        smooth = img_as_uint(filters.gaussian(img, 1, channel_axis=-1 if img.ndim == 3 else None))
        yield name + " 16-bit", smooth, 16
        yield name + " 12-bit", smooth >> 4, 12


def offsets(channels, dtype, layout=1):
    """Memory offset of each logical channel inside an interleaved pixel."""
    if dtype == np.uint8 and channels in (3, 4) and layout in (0, 1):
        return [2, 1, 0, 3][:channels]
    return list(range(channels))


def expected(img, mask, bits, planar):
    """The results the program must write, as arrays of its packed memory layout."""
    scale = {8: 1, 12: 16, 16: 257}[bits]
    t, lo, hi = BASE_T * scale, BASE_LO * scale, BASE_HI * scale
    mono = img.ndim == 2
    x = img[:, :, None] if mono else img
    channels = x.shape[2]
    dt = img.dtype
    p = offsets(channels, dt) if not planar else list(range(channels))
    out = {}

    def per_channel(logical, fill, dtype, rule, dst_offsets=None):
        res = np.full(x.shape[:2] + (len(dst_offsets) if dst_offsets else channels,), fill,
                      dtype=dtype)
        for c in logical:
            k = p[c]
            dk = (dst_offsets or p)[c]
            res[:, :, dk] = rule(x[:, :, k], c)
        return res

    colour_binary = []
    if channels > 1 and not planar:
        colour_binary = [0, 1, 2] if channels == 3 or (channels == 4 and dt == np.uint8) else []
    all_channels = list(range(channels))
    binary_channels = colour_binary or all_channels
    out["binary"] = per_channel(binary_channels, 0, dt,
                                lambda s, c: np.where(s > t[c], hi[c], lo[c]))
    masked = per_channel(binary_channels, 0xA5A5 if dt == np.uint16 else 0xA5, dt,
                         lambda s, c: np.where(s > t[c], hi[c], lo[c]))
    fill = np.full_like(masked, 0xA5A5 if dt == np.uint16 else 0xA5)
    out["masked"] = np.where(mask[:, :, None] != 0, masked, fill)

    for colour_only, suffix in ((False, ""), (True, "colour")):
        colour = not planar and (channels == 3 or (channels == 4 and colour_only and dt == np.uint8))
        logical = [0, 1, 2] if colour else all_channels
        # The colour path writes the byte destination's own channel positions.
        dst_p = offsets(channels, np.uint8) if colour else None
        gt = per_channel(logical, 0xA5, np.uint8,
                         lambda s, c: np.where(s > t[c], BYTES[c], 0).astype(np.uint8), dst_p)
        kept = x.copy()
        for c in logical:
            kept[:, :, p[c]] = np.where(x[:, :, p[c]] > t[c], x[:, :, p[c]], lo[c])
        out["gt" + suffix], out["kept" + suffix] = gt, kept
    if channels == 1:
        out["inplace"] = np.where(x > t[0], hi[0], lo[0]).astype(dt)

    if not planar:
        l, tp, r, b = BORDER
        rx, ry, rw, rh = RECT
        pad = ((tp, b), (l, r), (0, 0))
        out["mirror"] = np.pad(x, pad, "symmetric")
        out["mirrorrect"] = np.pad(x[ry:ry + rh, rx:rx + rw], pad, "symmetric")
        out["safe"] = np.pad(x, pad, "constant")
    for key in out:
        arr = out[key].astype(out[key].dtype if key.startswith("gt") else dt)
        out[key] = np.moveaxis(arr, 2, 0) if planar else arr
    return out


def run(folders, threads):
    """One run of the program over every folder: its JSON lines and the files it wrote."""
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    proc = subprocess.run([TOOL, *folders], capture_output=True, text=True, env=env)
    check(proc.returncode == 0, f"program failed: {proc.stderr.strip()}")
    lines = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]
    results = []
    for folder, line in zip(folders, lines):
        files = {}
        for name in FILES:
            path = os.path.join(folder, name + ".raw")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
                os.remove(path)
        results.append((line, files))
    check(len(results) == len(folders), f"{len(lines)} results for {len(folders)} images")
    return results


def prepare(folder, img, bits, mask, planar):
    """Writes the image, the mask and the case description the program reads."""
    mono = img.ndim == 2
    channels = 1 if mono else img.shape[2]
    h, w = img.shape[:2]
    scale = {8: 1, 12: 16, 16: 257}[bits]
    code = 2 if img.dtype == np.uint8 else 4
    stored = np.ascontiguousarray(np.moveaxis(img, 2, 0)) if planar else img
    os.makedirs(folder)
    stored.tofile(os.path.join(folder, "image.raw"))
    mask.tofile(os.path.join(folder, "mask.raw"))
    numbers = [w, h, channels, code, bits, 1 if planar else 0, 1]
    numbers += list(BASE_T * scale) + list(BASE_LO * scale) + list(BASE_HI * scale)
    numbers += list(BYTES) + list(BORDER) + list(RECT)
    with open(os.path.join(folder, "case.txt"), "w") as f:
        f.write(" ".join(str(int(v)) for v in numbers))


def compare(label, img, bits, mask, planar, one, many):
    check(one == many, f"{label}: 1 and 4 threads differ")
    result, files = one
    want = expected(img, mask, bits, planar)
    check(set(files) == set(want), f"{label}: files {sorted(files)} != {sorted(want)}")
    for key, arr in want.items():
        if key in files:
            got = np.frombuffer(files[key], dtype=arr.dtype)
            same = got.size == arr.size and np.array_equal(got, arr.ravel())
            check(same, f"{label}: {key} differs from numpy")
    if img.ndim == 2:
        best = int(filters.threshold_otsu(img))
        check(result.get("otsu") == best, f"{label}: Otsu {result.get('otsu')} != skimage {best}")
        # Levels without samples behind the best split are as good as it; the masked form
        # takes the highest of them.
        selected = img[mask != 0]
        best = int(filters.threshold_otsu(selected))
        ref = int(selected[selected > best].min()) - 1
        check(result.get("otsuMasked") == ref,
              f"{label}: masked Otsu {result.get('otsuMasked')} != {ref}")


def main():
    rng = np.random.default_rng(20261215)
    cases = []
    for name, img, bits in images():
        for planar in (False, True) if name.startswith("astronaut") and bits != 8 else (False,):
            h, w = img.shape[:2]
            mask = ((rng.random((h, w)) < 0.6) * rng.integers(1, 256, (h, w))).astype(np.uint8)
            cases.append((name + (" planar" if planar else ""), img, bits, mask, planar))
    with tempfile.TemporaryDirectory() as tmp:
        folders = [os.path.join(tmp, str(i)) for i in range(len(cases))]
        for folder, (_, img, bits, mask, planar) in zip(folders, cases):
            prepare(folder, img, bits, mask, planar)
        one = run(folders, 1)
        many = run(folders, 4)
    for case, a, b in zip(cases, one, many):
        compare(*case, a, b)
    finish(f"thresholds, Otsu thresholds and borders of {len(cases)} images agree with numpy "
           "and skimage")


if __name__ == "__main__":
    main()
