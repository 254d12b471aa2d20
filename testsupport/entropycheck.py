"""What the numpy checks of the calculators share: the entropies from their definitions, the
layout of a case the test tools print, and the comparison of one output plane.
"""

import math

import numpy as np

from toolcheck import check

TOLERANCE = 1e-12


def entropy(counts, total, formula, base, alpha):
    """Shannon (formula 0) or Renyi entropy of counts over their total."""
    counts = np.asarray(counts, dtype=np.float64)
    p = counts[counts > 0] / total if total > 0 else np.zeros(0)
    if formula == 0:
        return float(-np.sum(p * np.log(p)) / math.log(base))
    if p.size == 0:
        # An empty neighbourhood gives log(0): the gain is then infinite.
        return -math.inf / math.log(base) / (1.0 - alpha)
    # ln sum p^alpha = alpha ln max p + ln sum (p / max p)^alpha: no power overflows or
    # vanishes whole, whatever the order.
    top = float(p.max())
    log_sum = alpha * math.log(top) + math.log(float(np.sum((p / top) ** alpha)))
    return log_sum / math.log(base) / (1.0 - alpha)


def close(got, expected):
    if math.isinf(expected) or math.isinf(got):
        return got == expected
    return abs(got - expected) <= TOLERANCE * max(1.0, abs(expected))


def worst_gain_error(got, expected):
    """Largest relative difference; infinite gains must match exactly, NaN never does."""
    if np.any(np.isnan(got)) or np.any(np.isinf(got) != np.isinf(expected)):
        return math.inf
    inf = np.isinf(expected)
    if np.any(got[inf] != expected[inf]):
        return math.inf
    fin = ~inf
    if not np.any(fin):
        return 0.0
    return float(np.max(np.abs(got[fin] - expected[fin]) / np.maximum(1.0, np.abs(expected[fin]))))


class Layout:
    """What a case's type, image kind and green setting make of its samples: the gain
    (pdg), the colour planes (rgb, raw, the greens together), the images as an array of
    (image, plane, row, column), the selecting mask and the input planes of the outputs."""

    def __init__(self, c):
        w, h, planes = c["width"], c["height"], c["channels"]
        self.pdg = c["type"] in (8, 9)
        self.rgb = c["type"] in (3, 9)
        self.raw = c["imageType"] == 1
        self.together = self.rgb and self.raw and not c["separated"]
        self.levels = 1 << c["bits"]
        self.images = np.array(c["images"], dtype=np.int64).reshape(2 if self.pdg else 1,
                                                                    planes, h, w)
        self.mask = np.array(c["mask"]).reshape(h, w) != 0
        if not self.rgb:
            self.channels = [0]
        elif self.raw and c["separated"]:
            self.channels = [0, 1, 2, 3]
        else:
            self.channels = [0, 1, 2]


def check_plane(c, p, got, gains, mask, pied):
    """One output plane against its expected gains (0 outside `mask`), PIE and PIED."""
    name = c["name"]
    worst = worst_gain_error(got, gains)
    check(worst <= TOLERANCE, f"{name}: plane {p} gains off by {worst}")
    check(np.all(got[~mask] == 0.0), f"{name}: plane {p} unmasked gains not 0")
    pie = math.fsum(abs(g) for g in gains[mask])
    check(close(c["pie"][p], pie), f"{name}: plane {p} PIE {c['pie'][p]}, expected {pie}")
    if c["calcPIED"]:
        check(close(c["pied"][p], pied), f"{name}: plane {p} PIED {c['pied'][p]}, expected {pied}")
