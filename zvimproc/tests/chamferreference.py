"""A chamfer distance written apart from the program's: the forward pass row by row, each
row taking the offers of the rows above it at once and then running along itself as a
cumulative minimum; the backward pass is the forward pass of the array turned by 180 degrees.
Unreached pixels end as -1 / unit, as the program's do. Also the Sobel magnitude and the
snake's maps built on it, in numpy."""

import numpy as np

MASKS = {
    0: (1, [(1, 0, 1), (1, 1, 1)]),
    1: (3, [(1, 0, 3), (1, 1, 4)]),
    2: (5, [(1, 0, 5), (1, 1, 7), (2, 1, 11)]),
    3: (14, [(1, 0, 14), (1, 1, 20), (2, 1, 31), (3, 1, 44)]),
    4: (68, [(1, 0, 68), (1, 1, 96), (2, 1, 152), (3, 1, 215), (3, 2, 245), (4, 1, 280),
             (4, 3, 340), (5, 1, 346), (6, 1, 413)]),
}


def offsets_below(steps):
    """(ox, oy, w) of every reflection of a step that reaches a later row: the pixel at
    (x, y) takes d(x - ox, y - oy) + w."""
    out = set()
    for dx, dy, w in steps:
        for ox, oy in ((dx, dy), (-dx, dy), (dy, dx), (-dy, dx)):
            if oy > 0:
                out.add((ox, oy, w))
    return sorted(out)


def forward(d, steps, unit):
    h, w = d.shape
    below = offsets_below(steps)
    ramp = unit * np.arange(w, dtype=np.float64)
    for y in range(h):
        row = d[y].copy()
        for ox, oy, weight in below:
            if oy > y:
                continue
            src = d[y - oy]
            if ox >= 0:
                row[ox:] = np.minimum(row[ox:], src[:w - ox] + weight)
            else:
                row[:w + ox] = np.minimum(row[:w + ox], src[-ox:] + weight)
        d[y] = np.minimum.accumulate(row - ramp) + ramp
    return d


def chamfer(mask_image, mask):
    unit, steps = MASKS[mask]
    d = np.where(mask_image != 0, 0.0, np.inf)
    d = forward(d, steps, unit)
    d = forward(d[::-1, ::-1].copy(), steps, unit)[::-1, ::-1]
    return np.where(np.isinf(d), -1.0, d) / unit


def sobel(img):
    """trunc(sqrt(gx^2 + gy^2)) inside, 0 on the outermost rows and columns."""
    a = img.astype(np.int64)
    gx = (a[:-2, 2:] + 2 * a[1:-1, 2:] + a[2:, 2:]) - (a[:-2, :-2] + 2 * a[1:-1, :-2] + a[2:, :-2])
    gy = (a[2:, :-2] + 2 * a[2:, 1:-1] + a[2:, 2:]) - (a[:-2, :-2] + 2 * a[:-2, 1:-1] + a[:-2, 2:])
    out = np.zeros(img.shape, np.int32)
    out[1:-1, 1:-1] = np.trunc(np.sqrt((gx * gx + gy * gy).astype(np.float64)))
    return out


def snake_maps(img, ratio):
    """Strong gradient, edge mask, 5-7-11 distance and energy of a grey image."""
    g = sobel(img)
    t = int(np.trunc(int(g.max()) * min(max(ratio, 0.0), 1.0)))
    edges = np.where(g > t, 255, 0).astype(np.uint8)
    strong = np.where(g > t, g, 0).astype(np.int32)
    distance = chamfer(edges, 2)
    energy = np.trunc(distance * 5.0).astype(np.int32)
    return strong, edges, distance, energy
