#!/usr/bin/python3
"""Shannon entropies of random 8-, 12- and 16-bit one-channel images must agree with
scipy.stats.entropy, and Renyi entropies with log_base(sum p^alpha) / (1 - alpha), to 1e-12,
also for orders whose powers overflow a double."""

import math
import os
import tempfile

import numpy as np
from scipy.stats import entropy as scipy_entropy

from entropycheck import close
from toolcheck import check, finish, run_json

BASES = [2.0, math.e, 10.0, 0.5, 3.7]
# From 100 on, n^alpha of the larger images overflows a double.
ALPHAS = [0.3, 0.5, 2.0, 3.0, 7.25, 100.0, 1e9]


def renyi(counts, alpha, base):
    """In the log domain: ln sum p^alpha = alpha ln max p + ln sum (p / max p)^alpha."""
    p = counts[counts > 0] / counts.sum()
    top = p.max()
    log_sum = alpha * math.log(top) + math.log(np.sum((p / top) ** alpha))
    return log_sum / math.log(base) / (1.0 - alpha)


def run_case(rng, bits, packing, spread):
    w, h = int(rng.integers(1, 90)), int(rng.integers(1, 90))
    levels = 1 << bits
    dtype = np.uint8 if bits <= 8 else np.uint16
    # A narrow spread makes values repeat, a wide one leaves most counts at 0 or 1.
    top = min(levels, spread)
    img = rng.integers(0, top, size=(h, w)).astype(dtype)
    counts = np.bincount(img.ravel().astype(np.int64), minlength=levels).astype(np.float64)
    label = f"{bits} bits, packing {packing}, {w}x{h}, spread {top}"

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "image.raw")
        img.tofile(path)
        got = run_json(path, w, h, bits, packing, ",".join(repr(b) for b in BASES),
                       ",".join(repr(a) for a in ALPHAS))

    for base, value in got["shannon"]:
        want = float(scipy_entropy(counts, base=base))
        check(close(value, want), f"{label}: Shannon base {base}: {value}, expected {want}")
    for alpha, base, value in got["renyi"]:
        want = renyi(counts, alpha, base)
        check(close(value, want), f"{label}: Renyi {alpha} base {base}: {value}, expected {want}")
    check(len(got["shannon"]) == len(BASES), f"{label}: Shannon results missing")
    check(len(got["renyi"]) == len(BASES) * len(ALPHAS), f"{label}: Renyi results missing")


def main():
    rng = np.random.default_rng(29107)
    for bits in (8, 12, 16):
        for packing in (0, 1):
            for spread in (3, 40, 1 << 16):
                run_case(rng, bits, packing, spread)
    finish("entropies agree with scipy")


main()
