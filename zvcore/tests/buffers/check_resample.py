#!/usr/bin/python3
"""Runs the resample dump program and compares colour scaling and resampling with numpy."""

import tempfile
from pathlib import Path

import numpy as np

from toolcheck import check, finish, run_json_lines


def index_map(source, target):
    """Source index of each target index: every q-th when q >= 2, else runs of b and a skip;
    indices past the source's end take its last one."""
    q, r = divmod(source, target)
    if q == 1 and r > 0:
        b = target // r
        step = b + 1
    else:
        b, step = 1, q
    i = np.arange(target)
    return np.minimum((i // b) * step + i % b, source - 1)


def cell_map(source, target):
    cells = index_map(source // 2, target // 2)
    i = np.arange(target)
    return 2 * cells[i // 2] + i % 2


def load(folder, desc):
    data = np.fromfile(folder / desc["file"], dtype=np.dtype(desc["dtype"]))
    return data.reshape(desc["shape"])


def check_resample(name, case, src, dst):
    planar = case["planar"]
    height, width = (src.shape[1], src.shape[2]) if planar else src.shape[:2]
    to_h, to_w = (dst.shape[1], dst.shape[2]) if planar else dst.shape[:2]
    channels = src.shape[0] if planar else src.shape[2]
    mosaic = channels == 1 and case["grid"] not in (4, 5)
    maps = cell_map if mosaic else index_map
    rows, cols = maps(height, to_h), maps(width, to_w)
    expected = src[:, rows][:, :, cols] if planar else src[rows][:, cols]
    check(expected.tobytes() == dst.tobytes(), f"{name}: resampled samples differ")


def check_scale(name, case, src, dst):
    planar = case["planar"]
    levels = np.array(case["levels"], dtype=np.float64)
    full_scale = 2.0 ** case["src"]["depth"] - 1.0
    channels = len(levels)

    # Memory position of each logical channel: 8-bit colour of 3 or 4 interleaved samples
    # with layout 0 or 1 lies blue, green, red (, alpha).
    def positions(desc):
        if not planar and desc["dtype"] == "u1" and channels in (3, 4) and desc["layout"] in (0, 1):
            return [2, 1, 0, 3][:channels]
        return list(range(channels))

    logical = src[positions(case["src"])] if planar else src[:, :, positions(case["src"])]
    shape = [channels, 1, 1] if planar else [1, 1, channels]
    factors = (levels / full_scale).reshape(shape)
    scaled = np.trunc(logical.astype(np.float64) * factors).astype(np.int64)
    out_type = np.dtype(case["dst"]["dtype"])
    low_bits = (scaled & (256 ** out_type.itemsize - 1)).astype(out_type)
    expected = np.empty_like(low_bits)
    if planar:
        expected[positions(case["dst"])] = low_bits
    else:
        expected[:, :, positions(case["dst"])] = low_bits
    check(expected.tobytes() == dst.tobytes(), f"{name}: scaled samples differ")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        cases = run_json_lines(tmp)
        counts = {"resample": 0, "scale": 0}
        for number, case in enumerate(cases):
            name = f"{case['op']} {number} {case['src']['dtype']} {case['src']['shape']}"
            src, dst = load(folder, case["src"]), load(folder, case["dst"])
            # Planar images are shaped (planes, height, width), interleaved ones
            # (height, width, channels); the two images of a case share their packing.
            case["planar"] = case["src"]["planar"]
            if case["op"] == "resample":
                check_resample(name, case, src, dst)
            else:
                check_scale(name, case, src, dst)
            counts[case["op"]] += 1
    check(counts["resample"] >= 200, f"only {counts['resample']} resampled images")
    check(counts["scale"] >= 50, f"only {counts['scale']} scaled images")
    finish(f"{counts['resample']} resampled and {counts['scale']} scaled images agree")


if __name__ == "__main__":
    main()
