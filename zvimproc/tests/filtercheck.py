"""What the median and Sobel checks share: skimage's pictures in 8, 16 and 12 bits, the
program run on one of them, and the reference results of scipy and numpy.

The median reference is scipy.ndimage.median_filter in the interior; within the radius of
the border, where the window is cut back to the image, it is the lower middle of the sorted
samples that remain (numpy), or, for windows far wider than the picture, the smallest value
whose count in the cut window reaches half of it (summed-area tables).
"""

import os
import tempfile

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from scipy import ndimage
from skimage import data, filters, img_as_uint

from toolcheck import check, run_json


def pictures(names):
    """(label, array of (h, w) or (h, w, c), bits) for each picture in 8, 16 and 12 bits."""
    out = []
    for name in names:
        alpha = name.endswith("+alpha")
        img = getattr(data, name.replace("+alpha", ""))()
        if alpha:
            h, w = img.shape[:2]
            ramp = (np.arange(w)[None, :] * 255 // (w - 1) * np.ones((h, 1))).astype(np.uint8)
            img = np.dstack([img, ramp])
        axis = -1 if img.ndim == 3 else None
        deep = img_as_uint(filters.gaussian(img, 1, channel_axis=axis))
        out += [(name, img, 8), (name + " 16-bit", deep, 16), (name + " 12-bit", deep >> 4, 12)]
    return out


def crop(img, height, width):
    """The centre of the picture, at most height x width."""
    h, w = img.shape[:2]
    y, x = max(0, (h - height) // 2), max(0, (w - width) // 2)
    return np.ascontiguousarray(img[y:y + height, x:x + width])


def run(img, bits, mode, radii=(0,)):
    """The statuses and the outputs of the program for this image: {name: array}, the median's
    named "median_<radius>", "median1_<radius>", "medianlayout_<radius>"."""
    h, w = img.shape[:2]
    channels = 1 if img.ndim == 2 else img.shape[2]
    names = ["sobel", "sobel1"] if mode == "sobel" else [
        f"{run}_{r}" for r in radii for run in ("median", "median1", "medianlayout")]
    shape = img.shape[:2] if mode == "sobel" else img.shape
    dtype = np.int32 if mode == "sobel" else img.dtype
    with tempfile.TemporaryDirectory() as tmp:
        img.astype(np.uint8 if bits <= 8 else np.uint16).tofile(os.path.join(tmp, "image.raw"))
        statuses = run_json(tmp, mode, w, h, channels, bits, ",".join(map(str, radii)))
        outs = {name: np.fromfile(os.path.join(tmp, name + ".out"), dtype=dtype).reshape(shape)
                for name in names}
    return statuses, outs


def window_bounds(length, r):
    i = np.arange(length)
    return np.maximum(i - r, 0), np.minimum(i + r, length - 1) + 1


def lower_median(img, r):
    """Lower median of every cut-back window of a (h, w) array."""
    if r == 0:
        return img.copy()
    h, w = img.shape
    d = 2 * r + 1
    out = ndimage.median_filter(img, size=d, mode="nearest")  # exact in the interior
    big = np.iinfo(np.int32).max
    pad = np.full((h + 2 * r, w + 2 * r), big, np.int32)
    pad[r:r + h, r:r + w] = img
    y0, y1 = window_bounds(h, r)
    x0, x1 = window_bounds(w, r)
    edge = np.r_[0:r, w - r:w]
    for y in range(h):
        xs = np.arange(w) if y < r or y >= h - r else edge
        win = np.sort(sliding_window_view(pad[y:y + d], (d, d))[0, xs].reshape(len(xs), -1),
                      axis=1)
        n = (y1[y] - y0[y]) * (x1[xs] - x0[xs])
        out[y, xs] = win[np.arange(len(xs)), (n - 1) // 2]
    return out


def lower_median_by_counts(img, r):
    """The same by counting: the smallest value whose count in the window reaches half."""
    h, w = img.shape
    y0, y1 = window_bounds(h, r)
    x0, x1 = window_bounds(w, r)
    n = (y1 - y0)[:, None] * (x1 - x0)[None, :]
    half = (n + 1) // 2
    out = np.full((h, w), -1, np.int64)
    for v in np.unique(img):
        sat = np.zeros((h + 1, w + 1), np.int64)
        sat[1:, 1:] = (img <= v).cumsum(0).cumsum(1)
        count = (sat[np.ix_(y1, x1)] - sat[np.ix_(y0, x1)] - sat[np.ix_(y1, x0)] +
                 sat[np.ix_(y0, x0)])
        out[(out < 0) & (count >= half)] = v
        if (out >= 0).all():
            break
    return out.astype(img.dtype)


def check_median(label, img, bits, radii, reference=lower_median):
    statuses, outs = run(img, bits, "median", radii)
    planes = [img] if img.ndim == 2 else [img[:, :, c] for c in range(img.shape[2])]
    for radius in radii:
        what = f"{label}, radius {radius}"
        if not check(statuses[str(radius)] == [0, 0, 0],
                     f"{what}: statuses {statuses[str(radius)]}"):
            continue
        got = outs[f"median_{radius}"]
        want = np.stack([reference(p, radius) for p in planes], axis=-1).reshape(got.shape)
        check(np.array_equal(got, want),
              f"{what}: {np.count_nonzero(got != want)} samples differ from the reference")
        check(np.array_equal(outs[f"median1_{radius}"], got), f"{what}: one thread differs")
        check(np.array_equal(outs[f"medianlayout_{radius}"], got),
              f"{what}: another layout differs")


def sobel_reference(img):
    """Interior magnitude, truncated; the border stays 0 as the program's zeroed destination."""
    a = img.astype(np.int32)
    gx = ndimage.sobel(a, axis=1, mode="constant")
    gy = ndimage.sobel(a, axis=0, mode="constant")
    out = np.trunc(np.hypot(gx, gy)).astype(np.int32)
    out[0, :] = out[-1, :] = 0
    out[:, 0] = out[:, -1] = 0
    return out
