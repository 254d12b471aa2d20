#!/usr/bin/python3
"""Recomputes every gain, PIE and PIED of the whole-image calculator from the definitions,
with numpy, and compares them with what the calculator wrote (wholeimage_tool.cpp).

A pixel's PIG is the entropy of the masked histogram without the pixel minus the entropy with
it; its PDG the entropy after the pixel's first-image value is replaced by its second-image
value minus the entropy before. The two greens of a raw mosaic taken together use the summed
histogram of planes 1 and 3 with twice the count. PIE sums the absolute gains of the masked
pixels, PIED those of the distinct values, pairs or green quadruples met.
"""

import math

import numpy as np

from entropycheck import Layout, check_plane, entropy
from toolcheck import check, finish, run_json


def expected_case(c):
    lay = Layout(c)
    pdg, together, images, mask = lay.pdg, lay.together, lay.images, lay.mask
    n = int(mask.sum())
    H = lambda counts, total: entropy(counts, total, c["formula"], c["base"], c["alpha"])

    def hist(plane):
        return np.bincount(images[0, plane][mask], minlength=lay.levels)

    outputs = []  # (gain plane, PIED) per output plane
    for k in lay.channels:
        gains = np.zeros(mask.shape)
        distinct = {}
        if together and k == 1:
            counts = hist(1) + hist(3)
            before = H(counts, 2 * n)
            for y, x in zip(*np.nonzero(mask)):
                a1, a3 = int(images[0, 1, y, x]), int(images[0, 3, y, x])
                if pdg:
                    b1, b3 = int(images[1, 1, y, x]), int(images[1, 3, y, x])
                    key = (max(a1, a3), min(a1, a3), max(b1, b3), min(b1, b3))
                else:
                    key = (a1, a3)
                if key not in distinct:
                    changed = counts.copy()
                    changed[a1] -= 1
                    changed[a3] -= 1
                    if pdg:
                        changed[b1] += 1
                        changed[b3] += 1
                        distinct[key] = H(changed, 2 * n) - before
                    else:
                        distinct[key] = H(changed, 2 * n - 2) - before
                gains[y, x] = distinct[key]
        else:
            counts = hist(k)
            before = H(counts, n)
            for y, x in zip(*np.nonzero(mask)):
                a = int(images[0, k, y, x])
                key = (a, int(images[1, k, y, x])) if pdg else a
                if key not in distinct:
                    changed = counts.copy()
                    changed[a] -= 1
                    if pdg:
                        changed[key[1]] += 1
                        distinct[key] = H(changed, n) - before
                    else:
                        distinct[key] = H(changed, n - 1) - before
                gains[y, x] = distinct[key]
        pied = math.fsum(abs(g) for g in distinct.values())
        outputs.append((gains, pied))
    return outputs


def main():
    result = run_json()
    checked = 0
    for c in result["cases"]:
        name = c["name"]
        if not check(c["ok"], f"{name}: calculation failed"):
            continue
        expected = expected_case(c)
        if not check(c["outPlanes"] == len(expected),
                     f"{name}: {c['outPlanes']} output planes, expected {len(expected)}"):
            continue
        h, w = c["height"], c["width"]
        got = np.array(c["gains"], dtype=np.float64).reshape(len(expected), h, w)
        mask = np.array(c["mask"]).reshape(h, w) != 0
        for p, (gains, pied) in enumerate(expected):
            check_plane(c, p, got[p], gains, mask, pied)
        checked += 1
    check(checked == len(result["cases"]), "every case checked")
    check(checked >= 20, "all cases present")
    finish(f"{checked} whole-image cases agree with numpy")


if __name__ == "__main__":
    main()
