#!/usr/bin/python3
"""Resampling, demosaicing and the demosaicing pipe processor against numpy.

Stretch: the tent kernel in 16.16 fixed point written out here with numpy, on skimage's
camera (8 bits and img_as_uint(gaussian(camera, 1))), astronaut (3 channels), astronaut with
an alpha channel and a 5-channel 16-bit stack, at twice, the same, half size, 512 -> 333 and
512 -> 1000 (the colour images cut to 64 rows, their heights scaled alike). Demosaic: mosaics of RGGB, GBRG, BGGR and GRBG cells cut from astronaut at 8,
12 and 16 bits, split into their planes, each enlarged by the same kernel, clamped to the bit
depth and combined; the pipe processor: the same mosaics, one pixel per 2 x 2 cell. Every
case runs on one thread and on four, whose bytes must agree."""

import math
import os
import tempfile

import numpy as np
from skimage import data, filters, img_as_uint

from toolcheck import check_cases_on_threads, finish

ONE = 65536
# Cell positions (top-left, top-right, bottom-left, bottom-right) of red, the green of the
# first row, blue and the green of the second row, by grid number.
GRIDS = {0: ("BGGR", (3, 1, 0, 2)), 1: ("RGGB", (0, 1, 3, 2)), 2: ("GBRG", (2, 0, 1, 3)),
         3: ("GRBG", (1, 0, 2, 3))}


def kernel(n, m):
    """Source indexes and weights (m x taps) from length n to length m."""
    s = n / m
    taps = 2 if s < 1.0 else math.trunc(s + 2.0)
    h = taps * 0.5
    pos = np.zeros((m, taps), np.int64)
    weights = np.zeros((m, taps), np.uint64)
    for o in range(m):
        p = (o + 0.5) * s
        f = p - math.floor(p)
        pos[o] = [min(max(math.trunc(i + p - h), 0), n - 1) for i in range(taps)]
        if taps == 2:
            w1 = math.trunc(f * ONE)
            weights[o] = [ONE - w1, w1]
            continue
        raw = [math.trunc(ONE * max(0.0, (h - abs(i + f - h)) / (2.0 * h))) for i in range(taps)]
        k = ONE / sum(raw)
        w = [math.trunc(r * k) for r in raw]
        w[taps // 2] += ONE - sum(w)
        weights[o] = w
    return pos, weights


def stretch(img, width, height):
    """img (rows x columns x channels) resampled to width x height: rows first."""
    x = img.astype(np.uint64)
    pos, w = kernel(img.shape[1], width)
    mid = np.zeros((img.shape[0], width, img.shape[2]), np.uint64)
    for i in range(pos.shape[1]):
        mid += x[:, pos[:, i], :] * w[None, :, i, None]
    mid >>= 16
    pos, w = kernel(img.shape[0], height)
    out = np.zeros((height, width, img.shape[2]), np.uint64)
    for i in range(pos.shape[1]):
        out += mid[pos[:, i], :, :] * w[:, i, None, None]
    return (out >> 16).astype(img.dtype)


def mosaic(rgb, grid):
    """One sample per pixel: the channel the grid puts at the pixel's cell position."""
    at = GRIDS[grid][1]
    out = np.zeros(rgb.shape[:2], rgb.dtype)
    for channel, position in zip((0, 1, 2, 1), at):
        dy, dx = divmod(position, 2)
        out[dy::2, dx::2] = rgb[dy::2, dx::2, channel]
    return out


def cells(m, grid):
    """The planes red, green 1, blue, green 2 of a mosaic."""
    return [m[p // 2::2, p % 2::2] for p in GRIDS[grid][1]]


def combine(r, g1, b, g2, channels):
    """Memory order blue, green, red for 8-bit samples, red, green, blue for wider ones."""
    g = ((g1.astype(np.uint32) + g2) >> 1).astype(r.dtype)
    planes = [b, g, r] if r.dtype == np.uint8 else [r, g, b]
    if channels == 4:
        planes.append(np.full(r.shape, 0xA5 if r.dtype == np.uint8 else 0xA5A5, r.dtype))
    return np.dstack(planes)


def demosaiced(m, grid, bits, rect, channels):
    x, y, w, h = rect
    planes = [np.minimum(stretch(p[:, :, None], w, h)[:, :, 0], (1 << bits) - 1)
              for p in cells(m[y:y + h, x:x + w], grid)]
    return combine(*planes, channels)


class Cases:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []
        self.expected = []

    def add(self, name, src, line, expected):
        np.ascontiguousarray(src).tofile(os.path.join(self.folder, f"{name}-src.raw"))
        self.lines.append(f"{name} {line}")
        self.expected.append((name, expected))


def stretch_images():
    camera = data.camera()
    camera16 = img_as_uint(filters.gaussian(camera, 1))
    astronaut = data.astronaut()  # 512 x 512, as camera
    alpha = ((np.arange(512)[None, :] * 3 + np.arange(512)[:, None]) % 256).astype(np.uint8)
    smooth = img_as_uint(filters.gaussian(astronaut, 1, channel_axis=-1))
    stack = np.dstack([smooth, camera16, alpha.astype(np.uint16) * 257])
    yield "camera", camera[:, :, None], 8
    yield "camera16", camera16[:, :, None], 16
    # Several channels change only the horizontal pass (the vertical one sums whole rows):
    # 64 of the rows keep the runs short.
    rows = slice(200, 264)
    yield "astronaut", astronaut[rows], 8
    yield "astronaut+alpha", np.dstack([astronaut, alpha])[rows], 8
    yield "stack5", stack[rows], 16


def mosaic_sources():
    """(name, colour image, bits, bit depth recorded): astronaut cropped to keep runs short."""
    astronaut = np.ascontiguousarray(data.astronaut()[64:256, 128:384])
    smooth = img_as_uint(filters.gaussian(astronaut, 1, channel_axis=-1))
    yield "8-bit", astronaut, 8
    yield "16-bit", smooth, 16
    yield "12-bit", smooth >> 4, 12
    # Samples above the recorded depth: the clamp shows.
    yield "12-bit overfull", smooth, 12


SIZES = [("x2", 1024, 1024), ("x1", 512, 512), ("half", 256, 256), ("333", 333, 333),
         ("1000", 1000, 1000), ("1000x333", 1000, 333)]

with tempfile.TemporaryDirectory() as tmp:
    cases = Cases(tmp)
    for name, img, bits in stretch_images():
        h, w, channels = img.shape
        for size, dw, dh in SIZES:
            dh = dh * h // 512
            case = f"stretch-{name}-{size}".replace("+", "_")
            cases.add(case, img, f"stretch {w} {h} {channels} {bits} {dw} {dh}",
                      stretch(img, dw, dh))
    for name, rgb, bits in mosaic_sources():
        h, w = rgb.shape[:2]
        for grid, (grid_name, _) in GRIDS.items():
            m = mosaic(rgb, grid)
            tag = f"{name}-{grid_name}".replace(" ", "_")
            whole = (0, 0, w, h)
            cases.add(f"demosaic-{tag}", m, f"demosaic {w} {h} {bits} {grid} 0 0 {w} {h} 3",
                      demosaiced(m, grid, bits, whole, 3))
            # A rectangle whose origin is a cell's, into four channels.
            rect = (40, 18, 150, 96)
            cases.add(f"demosaic-rect-{tag}", m,
                      f"demosaic {w} {h} {bits} {grid} {' '.join(map(str, rect))} 4",
                      demosaiced(m, grid, bits, rect, 4))
            cases.add(f"convert-{tag}", m, f"convert {w} {h} {bits} {grid}",
                      combine(*cells(m, grid), 3))

    check_cases_on_threads(tmp, cases.lines, cases.expected)
    print(len(cases.expected), "cases")

finish("resampling, demosaicing and the demosaicing pipe processor agree with numpy")
