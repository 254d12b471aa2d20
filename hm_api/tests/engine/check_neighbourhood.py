#!/usr/bin/python3
"""Recomputes every gain, PIE and PIED of the cross, rectangle and ellipse calculators by brute
force with numpy, and compares them with what the calculators wrote (neighbourhood_tool.cpp).

For each selected pixel the neighbourhood histogram is counted afresh from the mask: the cross
is the pixel's row and column (the pixel once), the rectangle the (2hw+1) x (2hh+1) window, the
ellipse the pixels under the ellipse mask placed over the pixel; all include the pixel and only
pixels the input mask selects. PIG is the entropy of the neighbourhood without the pixel minus
the entropy with it; PDG the entropy after the pixel's first-image value is replaced by its
second-image value minus the entropy before. The two greens of a raw mosaic taken together use
the summed histogram of planes 1 and 3 with twice the count. PIE sums the absolute gains of the
selected pixels, PIED those of the distinct (histogram, centre values) combinations.
"""

import math

import numpy as np

from entropycheck import Layout, check_plane, entropy
from toolcheck import check, finish, run_json_lines


def offsets(c):
    """Neighbourhood offsets (dy, dx) and the inset of the output rectangle (ox, oy)."""
    if c["calc"] == "rectangle":
        hw, hh = c["hw"], c["hh"]
        dy, dx = np.mgrid[-hh:hh + 1, -hw:hw + 1]
        return dy.ravel(), dx.ravel(), hw, hh
    if c["calc"] == "ellipse":
        e = c["ellipse"]
        shape = np.array(e["bytes"]).reshape(e["height"], e["width"]) != 0
        hw, hh = e["width"] // 2, e["height"] // 2
        rows, cols = np.nonzero(shape)
        return rows - hh, cols - hw, hw, hh
    return None, None, 0, 0


def neighbourhood(c, mask, y, x, dy, dx):
    """Coordinates of the selected pixels of the neighbourhood of (x, y), the pixel included."""
    h, w = mask.shape
    if c["calc"] == "cross":
        ys = np.concatenate([np.full(w, y), np.delete(np.arange(h), y)])
        xs = np.concatenate([np.arange(w), np.full(h - 1, x)])
    else:
        ys, xs = y + dy, x + dx
    keep = mask[ys, xs]
    return ys[keep], xs[keep]


def expected_case(c):
    w, h = c["width"], c["height"]
    lay = Layout(c)
    pdg, together, images, mask = lay.pdg, lay.together, lay.images, lay.mask
    H = lambda counts, total: entropy(counts, total, c["formula"], c["base"], c["alpha"])
    dy, dx, ox, oy = offsets(c)
    ow, oh = w - 2 * ox, h - 2 * oy

    outputs = []  # (gains, PIED, selected pixels, distinct combinations) per output plane
    for k in lay.channels:
        used = [1, 3] if together and k == 1 else [k]
        gains = np.zeros((oh, ow))
        distinct = {}
        for j in range(oh):
            for i in range(ow):
                y, x = j + oy, i + ox
                if not mask[y, x]:
                    continue
                ys, xs = neighbourhood(c, mask, y, x, dy, dx)
                counts = sum(np.bincount(images[0, p, ys, xs], minlength=lay.levels) for p in used)
                n = len(ys) * len(used)
                a = [int(images[0, p, y, x]) for p in used]
                changed = counts.copy()
                for v in a:
                    changed[v] -= 1
                if pdg:
                    b = [int(images[1, p, y, x]) for p in used]
                    for v in b:
                        changed[v] += 1
                    gain = H(changed, n) - H(counts, n)
                    values = tuple(sorted(a)) + tuple(sorted(b)) if len(used) == 2 else (a[0], b[0])
                else:
                    gain = H(changed, n - len(used)) - H(counts, n)
                    values = tuple(sorted(a))
                gains[j, i] = gain
                distinct[(counts.tobytes(), values)] = gain
        pied = math.fsum(abs(g) for g in distinct.values())
        outputs.append((gains, pied, int(mask[oy:oy + oh, ox:ox + ow].sum()), len(distinct)))
    return outputs, (ox, oy, ow, oh)


def main():
    cases = run_json_lines()
    checked = 0
    repeated = 0  # cases where some combination repeats, so that PIED differs from PIE
    infinite = 0
    seen = set()
    for c in cases:
        name = c["name"]
        seen.add((c["calc"], c["type"] in (8, 9), c["formula"], c["bits"], c["imageType"],
                  c["separated"]))
        if not check(c["controlOk"] and c["ok"], f"{name}: calculation failed"):
            continue
        expected, (ox, oy, ow, oh) = expected_case(c)
        if not check((c["outWidth"], c["outHeight"]) == (ow, oh),
                     f"{name}: output {c['outWidth']}x{c['outHeight']}, expected {ow}x{oh}"):
            continue
        if not check(c["outPlanes"] == len(expected),
                     f"{name}: {c['outPlanes']} output planes, expected {len(expected)}"):
            continue
        got = np.array(c["gains"], dtype=np.float64).reshape(len(expected), oh, ow)
        mask = np.array(c["mask"]).reshape(c["height"], c["width"])[oy:oy + oh, ox:ox + ow] != 0
        for p, (gains, pied, selected, n_distinct) in enumerate(expected):
            check_plane(c, p, got[p], gains, mask, pied)
            if c["calcPIED"]:
                repeated += n_distinct < selected
            infinite += bool(np.any(np.isinf(gains)))
        checked += 1
    check(checked == len(cases), "every case checked")
    check(checked >= 30, "all cases present")
    # The table must reach what it is meant to: repeated combinations, infinite Renyi gains,
    # and every calculator with both gains, both formulas, both depths and every image kind.
    check(repeated >= 10, f"only {repeated} planes with repeated combinations")
    check(infinite >= 1, "no case with an infinite gain")
    for calc in ("cross", "rectangle", "ellipse"):
        for axis, values in ((1, (False, True)), (2, (0, 1)), (3, (8, 12)), (4, (0, 1)),
                             (5, (False, True))):
            for v in values:
                check(any(s[0] == calc and s[axis] == v for s in seen), f"{calc}: no case {axis}={v}")
    finish(f"{checked} neighbourhood cases agree with numpy")


if __name__ == "__main__":
    main()
