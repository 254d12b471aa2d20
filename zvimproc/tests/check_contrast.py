#!/usr/bin/python3
"""Stretching, equalisation, matching and background correction of skimage's camera, moon,
coins and astronaut (also with an alpha channel), at 8 bits, at 16 bits
(img_as_uint(gaussian(img, 1))) and at 12 bits (that >> 4), recomputed with numpy: the
stretch (v - low) x (max / (high - low)) truncated, equalisation trunc(max x CDF), matching
searchsorted(R, S[x], 'left'), and flat-field correction by a sigma 25 Gaussian background
from scipy. Every case runs on one thread and on four, whose bytes must agree."""

import os
import tempfile

import numpy as np
from scipy import ndimage
from skimage import data, filters, img_as_uint

from toolcheck import check_cases_on_threads, finish

rng = np.random.default_rng(20261215)
UINT8, UINT16 = 2, 4


def variants():
    """(name, samples, bits, planar): samples (H, W) or (H, W, C), planar ones (C, H, W)."""
    astronaut = data.astronaut()
    yy, xx = np.mgrid[0:512, 0:512]
    alpha = np.dstack([astronaut, ((xx + 2 * yy) % 256).astype(np.uint8)])
    base = {"camera": data.camera(), "moon": data.moon(), "coins": data.coins(),
            "astronaut": astronaut, "astronaut_alpha": alpha}
    for name, img in base.items():
        yield name, img, 8, False
        axis = -1 if img.ndim == 3 else None
        wide = img_as_uint(filters.gaussian(img, 1, channel_axis=axis))
        yield name + "16", wide, 16, False
        yield name + "12", wide >> 4, 12, False
        if name == "astronaut":
            for img_, bits in ((img, 8), (wide >> 4, 12)):
                yield f"{name}_planar{bits}", np.ascontiguousarray(np.moveaxis(img_, -1, 0)), bits, True


def positions(channels, dtype, planar):
    """Memory position of each logical channel: 8-bit colour lies B, G, R, A."""
    if not planar and dtype == np.uint8 and channels in (3, 4):
        return [2, 1, 0, 3][:channels]
    return list(range(channels))


def channel_view(img, channels, planar):
    """img indexed by memory position (last axis), whatever the packing."""
    if channels == 1:
        return img[..., None]
    return np.moveaxis(img, 0, -1) if planar else img


def stretch(v, low, high, top):
    if low == high:
        return np.zeros(v.shape, np.float64)
    factor = np.float64(top) / (np.float64(high) - np.float64(low))
    return np.trunc((v.astype(np.float64) - low) * factor)


def rule_a(v, low, high, top):
    s = stretch(v, low, high, top)
    return np.where((s >= 0) & (s <= top), s, 0)


def cdf(values, levels):
    counts = np.bincount(values.ravel(), minlength=levels).astype(np.float64)
    return np.cumsum(counts / np.float64(counts.sum()))


def gaussian_background(img, channels, planar):
    """A sigma 25 Gaussian of every channel, rounded back to the samples' type."""
    out = np.empty_like(img)
    view_in = channel_view(img, channels, planar)
    view_out = channel_view(out, channels, planar)
    for c in range(channels):
        blurred = ndimage.gaussian_filter(view_in[..., c].astype(np.float64), 25)
        view_out[..., c] = np.clip(np.rint(blurred), 0, np.iinfo(img.dtype).max)
    return out


class Cases:
    def __init__(self, tmp):
        self.tmp, self.lines, self.expected = tmp, [], []

    def add(self, name, op, src, dst, bits, planar, numbers, expected, aux=None, channels=None):
        h, w = (src.shape[1:] if planar else src.shape[:2])
        c = (src.shape[0] if planar else (src.shape[2] if src.ndim == 3 else 1))
        dc = (dst.shape[0] if planar else (dst.shape[2] if dst.ndim == 3 else 1))
        code = UINT8 if src.dtype == np.uint8 else UINT16
        stem = os.path.join(self.tmp, name)
        src.tofile(stem + "-src.raw")
        dst.tofile(stem + "-dst.raw")
        if aux is not None:
            aux.tofile(stem + "-aux.raw")
        fields = [name, op, w, h, c, dc, code, bits, int(planar), *numbers]
        self.lines.append(" ".join(map(str, fields)))
        self.expected.append((name, expected.astype(src.dtype)))


def random_like(img, top):
    return rng.integers(0, top, img.shape, endpoint=True).astype(img.dtype)


def add_stretches(cases, name, img, bits, planar):
    top = (1 << bits) - 1
    channels = img.shape[0] if planar else (img.shape[2] if img.ndim == 3 else 1)
    crop = img[:, :96, :128] if planar else img[96:192, 128:256]
    pos = positions(channels, img.dtype, planar)
    low, high = (int(v) for v in np.percentile(crop, [10, 85]))
    view = channel_view(crop, channels, planar)

    # In place, one channel; also a reversed window.
    for k, (lo, hi) in enumerate(((low, high), (high, low))):
        ch = channels - 1
        out = crop.copy()
        channel_view(out, channels, planar)[..., pos[ch]] = rule_a(view[..., pos[ch]], lo, hi, top)
        cases.add(f"{name}-plain{k}", "plain", crop, crop, bits, planar, (ch, lo, hi), out)

    # Channel 0 into the last channel of a destination; then masked.
    mask = (rng.integers(0, 4, crop.shape[1:] if planar else crop.shape[:2]) > 0).astype(np.uint8)
    dst = random_like(crop, top)
    last = channels - 1
    out = dst.copy()
    channel_view(out, channels, planar)[..., pos[last]] = rule_a(view[..., pos[0]], low, high, top)
    cases.add(f"{name}-todst", "todst", crop, dst, bits, planar, (0, last, low, high), out)
    out = dst.copy()
    target = channel_view(out, channels, planar)[..., pos[last]]
    target[mask > 0] = rule_a(view[..., pos[0]], low, high, top)[mask > 0]
    cases.add(f"{name}-masked", "masked", crop, dst, bits, planar, (0, last, low, high), out, mask)

    # Grey: three channels together (a mono image: each sample alone).
    if channels in (1, 3, 4) and not (planar and channels == 4):
        tested = [pos[0]] if channels == 1 else pos[:3]
        inside = np.ones(view.shape[:2], bool)
        for m in tested:
            inside &= (view[..., m] >= low) & (view[..., m] <= high)
        for masked in (False, True):
            out = dst.copy()
            outv = channel_view(out, channels, planar)
            for m in tested:
                value = np.where(inside, stretch(view[..., m], low, high, top), 0)
                chosen = mask > 0 if masked else np.ones(inside.shape, bool)
                outv[..., m][chosen] = value[chosen]
            op = "greymasked" if masked else "grey"
            cases.add(f"{name}-{op}", op, crop, dst, bits, planar, (low, high), out,
                      mask if masked else None)

    # A raw planar image from the 2 x 2 cells of a mono image.
    if channels == 1:
        cells = img[:192, :256]
        raw = np.stack([cells[0::2, 0::2], cells[0::2, 1::2], cells[1::2, 1::2], cells[1::2, 0::2]])
        r, g1, b, g2 = (p.astype(np.int64) for p in raw)
        g = (g1 + g2) >> 1
        lo, hi = (int(v) for v in np.percentile(raw, [5, 95]))
        inside = (r >= lo) & (r <= hi) & (g >= lo) & (g <= hi) & (b >= lo) & (b <= hi)
        grey_dst = random_like(raw[:3], top)
        out = np.stack([np.where(inside, stretch(v, lo, hi, top), 0) for v in (r, g, b)])
        cases.add(f"{name}-greyraw", "greyraw", raw, grey_dst, bits, True, (lo, hi), out)
        green_dst = random_like(raw[:2], top)
        out = green_dst.copy()
        out[1] = rule_a((g1 + g2) * 0.5, lo, hi, top)
        cases.add(f"{name}-green", "green", raw, green_dst, bits, True, (1, lo, hi), out)


def add_equalisation(cases, name, img, bits, planar, reference):
    levels, top = 1 << bits, (1 << bits) - 1
    channels = img.shape[0] if planar else (img.shape[2] if img.ndim == 3 else 1)
    mapped = [0] if channels == 1 else (range(channels) if planar else range(3))
    pos = positions(channels, img.dtype, planar)
    view, ref = channel_view(img, channels, planar), channel_view(reference, channels, planar)
    dst = random_like(img, top)

    out = dst.copy()
    for k in mapped:
        m = pos[k]
        channel_view(out, channels, planar)[..., m] = np.trunc(top * cdf(view[..., m], levels))[view[..., m]]
    cases.add(f"{name}-equalise", "equalise", img, dst, bits, planar, (), out)

    out = dst.copy()
    for k in mapped:
        m = pos[k]
        own, target = cdf(view[..., m], levels), cdf(ref[..., m], levels)
        j = np.searchsorted(target, own, "left")
        table = np.where(j >= levels, top, j)
        channel_view(out, channels, planar)[..., m] = table[view[..., m]]
    cases.add(f"{name}-match", "match", img, dst, bits, planar, (), out, reference)


def add_background(cases, name, img, bits):
    top = (1 << bits) - 1
    channels = img.shape[2] if img.ndim == 3 else 1
    pos = positions(channels, img.dtype, False)
    background = gaussian_background(img, channels, False)
    background[::37, ::41] = 0  # zero background samples: 0, or kept in place
    s = channel_view(img, channels, False).astype(np.float64)
    g = channel_view(background, channels, False).astype(np.float64)
    corrected = 1 if channels == 1 else 3
    dst = random_like(img, top)
    for k, (a, b, factors) in enumerate(((0, 0, None), (2.0, 1.5, [1000.0, 2500.5, 4000.0]))):
        scale = b / a if a > 0 and b > 0 else 1.0
        f = factors or [float(top)] * channels
        out = dst.copy()
        view = channel_view(out, channels, False)
        for m in range(corrected):
            ratio = np.divide(s[..., m], g[..., m], out=np.zeros_like(s[..., m]),
                              where=g[..., m] != 0)
            v = np.where(g[..., m] == 0, 0.0, (ratio * scale) * f[m])
            view[..., m] = np.trunc(np.minimum(float(top), v))
        cases.add(f"{name}-correct{k}", "correct", img, dst, bits, False,
                  (a, b, *(factors or [])), out, background)

    # In place by logical channels; uint8 clamps at 255.
    factors = [0.75, 1.25, 200.0, 0.5][:channels]
    clamp = 255.0 if img.dtype == np.uint8 else float(top)
    out = img.copy()
    view = channel_view(out, channels, False)
    for k in range(channels):
        m = pos[k]
        ratio = np.divide(s[..., m], g[..., m], out=np.zeros_like(s[..., m]), where=g[..., m] != 0)
        v = np.trunc(np.minimum(clamp, ratio * factors[k]))
        view[..., m] = np.where(g[..., m] != 0, v, s[..., m])
    cases.add(f"{name}-bgcorrect", "bgcorrect", img, img, bits, False, (channels, *factors), out,
              background)


with tempfile.TemporaryDirectory() as tmp:
    cases = Cases(tmp)
    images = list(variants())
    by_name = {name: img for name, img, _, _ in images}
    for name, img, bits, planar in images:
        add_stretches(cases, name, img, bits, planar)
        # The reference: another picture of the same shape.
        if img.ndim == 2:
            others = [n for n, o, b, p in images if o.shape == img.shape and n != name and b == bits]
            reference = by_name[others[0]] if others else img[::-1, ::-1].copy()
        else:
            turned = np.rot90(img, axes=(1, 2) if planar else (0, 1))
            reference = np.ascontiguousarray(turned[::-1] if planar else turned[..., ::-1])
        add_equalisation(cases, name, img, bits, planar, reference)
        if not planar:
            add_background(cases, name, img, bits)

    check_cases_on_threads(tmp, cases.lines, cases.expected)
    print(len(cases.expected), "cases")

finish("stretching, equalisation, matching and background correction agree with numpy")
