#!/usr/bin/python3
"""Image histograms of random 8-, 12- and 16-bit grey, colour and raw images, with and
without masks, counted by histogram_image_dump and by numpy.bincount, must agree to the last
counter."""

import os
import subprocess
import tempfile

import numpy as np

from toolcheck import TOOL, check, finish

# Plane of the cell positions (even row even column, even row odd column, odd row even
# column, odd row odd column) for the grids BGGR, RGGB, GBRG, GRBG: 0 red, 1 green of the
# first row, 2 green of the second row, 3 blue.
BAYER = {0: (3, 1, 2, 0), 1: (0, 1, 2, 3), 2: (1, 3, 0, 2), 3: (1, 0, 3, 2)}


def logical(img, c, bits, packing):
    """Logical channel c as a (height, width) array: 8-bit interleaved colour lies B, G, R."""
    if packing == 1:
        return img[c]
    if img.ndim == 2:
        return img
    channels = img.shape[2]
    if bits <= 8 and channels in (3, 4) and c < 3:
        return img[:, :, 2 - c]
    return img[:, :, c]


def physical(img, c, packing):
    return img[c] if packing == 1 else img[:, :, c]


def counts(values, levels):
    return np.bincount(np.asarray(values, dtype=np.int64).ravel(), minlength=levels)


def run(rng, bits, channels, packing, grid, label):
    w, h = int(rng.integers(15, 60)), int(rng.integers(15, 60))
    levels = 1 << bits
    dtype = np.uint8 if bits <= 8 else np.uint16
    if channels == 1:
        shape = (h, w)
    else:
        shape = (channels, h, w) if packing == 1 else (h, w, channels)
    img = rng.integers(0, levels, size=shape, dtype=np.int64).astype(dtype)
    mask = (rng.integers(0, 2, size=(h, w)) * rng.integers(1, 256, size=(h, w))).astype(np.uint8)
    colours = (rng.integers(0, 2, size=(3, h, w)) * 255).astype(np.uint8)

    with tempfile.TemporaryDirectory() as tmp:
        img.tofile(os.path.join(tmp, "image.raw"))
        mask.tofile(os.path.join(tmp, "mask.raw"))
        colours.tofile(os.path.join(tmp, "colours.raw"))
        subprocess.run([TOOL, tmp] + [str(v) for v in (w, h, channels, bits, packing, grid)],
                       check=True)

        def planes(name, n):
            got = np.fromfile(os.path.join(tmp, name), dtype=np.uint32)
            check(got.size == n * levels, f"{label}: {name} holds {n} planes")
            return got.reshape(-1, levels)

        def expect(name, got, want):
            for p, plane in enumerate(want):
                check(np.array_equal(got[p], plane), f"{label}: {name} plane {p}")

        sel = mask != 0
        chans = [logical(img, c, bits, packing) for c in range(channels)]
        expect("whole", planes("whole.out", channels), [counts(c, levels) for c in chans])

        if packing == 0:
            if channels == 1 and grid == 4:
                want = [counts(img, levels)]
            elif channels == 1:
                want = [None] * 4
                for k, plane in enumerate(BAYER[grid]):
                    dx, dy = k % 2, k // 2
                    want[plane] = counts(img[dy::2, dx::2], levels)
            else:
                want = [counts(c, levels) for c in chans[:3]]
            expect("display", planes("ex.out", len(want)), want)

        if channels in (3, 4):
            r, g, b = (c.astype(np.int64) for c in chans[:3])
            grey = (r + g + b) // 3
            expect("colour grey", planes("rgbgray.out", 4),
                   [counts(v, levels) for v in (grey, r, g, b)])
            expect("colour grey masked", planes("rgbgray_masked.out", 4),
                   [counts(v[sel], levels) for v in (grey, r, g, b)])
            picked = colours != 0
            k = picked.sum(axis=0)
            s = sum(np.where(picked[c], v, 0) for c, v in enumerate((r, g, b)))
            mean = s[k > 0] // k[k > 0]
            expect("per colour", planes("percolour.out", 4),
                   [counts(mean, levels)] +
                   [counts(v[picked[c]], levels) for c, v in enumerate((r, g, b))])

        if channels == 4:
            s = sum(physical(img, c, packing).astype(np.int64) for c in range(3))
            got = planes("grey.out", 2)
            expect("grey", got, [np.zeros(levels, dtype=np.int64), counts(s // 3, levels)])

        if channels == 4 and packing == 1:
            p = [img[c].astype(np.int64) for c in range(4)]
            grey = (p[0] + p[1] + p[2] + p[3]) >> 2

            def raw_planes(pick):
                return [counts(grey[pick], levels), counts(p[0][pick], levels),
                        counts(p[1][pick], levels) + counts(p[3][pick], levels),
                        counts(p[2][pick], levels)]

            everything = np.ones((h, w), dtype=bool)
            expect("raw", planes("raw.out", 4), raw_planes(everything))
            expect("raw masked", planes("raw_masked.out", 4), raw_planes(sel))


def main():
    rng = np.random.default_rng(20261215)
    for bits in (8, 12, 16):
        run(rng, bits, 1, 0, 4, f"grey {bits} bits")
        for grid in range(4):
            run(rng, bits, 1, 0, grid, f"mosaic {bits} bits grid {grid}")
        run(rng, bits, 3, 0, 4, f"RGB {bits} bits interleaved")
        run(rng, bits, 3, 1, 4, f"RGB {bits} bits planar")
        run(rng, bits, 4, 0, 4, f"RGBA {bits} bits interleaved")
        run(rng, bits, 4, 1, 4, f"raw planar {bits} bits")
    finish("image histograms agree with numpy for grey, colour and raw images")


if __name__ == "__main__":
    main()
