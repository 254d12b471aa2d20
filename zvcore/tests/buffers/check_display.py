#!/usr/bin/python3
"""Runs the display dump program and recomputes each of its results with numpy."""

import json
import pathlib
import subprocess
import tempfile

import numpy as np

from toolcheck import TOOL, check, finish

DTYPES = {1: "i1", 2: "u1", 3: "<i2", 4: "<u2", 5: "<i4", 6: "<u4", 7: "<f4", 8: "<f8",
          10: "<i8", 11: "<u8"}


def load(folder, info):
    data = np.fromfile(folder / info["file"], dtype=DTYPES[info["type"]])
    if info["planar"]:
        return data.reshape(info["channels"], info["height"], info["width"])
    return data.reshape(info["height"], info["width"], info["channels"])


def logical(info):
    """Memory positions of the logical channels red, green, blue, alpha."""
    if (info["type"] in (1, 2) and not info["planar"] and info["channels"] in (3, 4)
            and info["layout"] & 0xFFFFFFFF < 2):
        return [2, 1, 0, 3]
    return [0, 1, 2, 3]


def channel(img, info, c):
    """Logical channel c of a colour image, or the grey of a mono one."""
    if info["channels"] == 1:
        return img[0] if info["planar"] else img[:, :, 0]
    if info["planar"]:
        return img[c]
    return img[:, :, logical(info)[c]]


def grey_table(bits):
    n = 2 ** bits
    d = 1.0 / (n - 1)
    return np.floor(np.arange(n, dtype=np.float64) * 255.0 * d + 0.5).astype(np.uint8)


def through_table(samples, bits):
    table = grey_table(bits)
    out = np.full(samples.shape, 255, dtype=np.uint8)
    inside = samples < len(table)
    out[inside] = table[samples[inside]]
    return out


def stretched(samples):
    """Smallest sample to 0, largest to 255: truncated toward zero, low byte, NaN to 0."""
    lo = np.nanmin(samples).astype(np.float64)
    hi = np.nanmax(samples).astype(np.float64)
    span = hi - lo
    scale = 255.0 / span if span != 0.0 else 0.0
    with np.errstate(invalid="ignore"):
        v = (samples.astype(np.float64) - lo) * scale
    out = np.zeros(v.shape, dtype=np.int64)
    finite = np.isfinite(v)
    out[finite] = np.trunc(v[finite]).astype(np.int64)
    return (out & 0xFF).astype(np.uint8)


def expected_display(case, src, before):
    s, d = case["src"], case["dst"]
    alpha = case["alpha"]
    h, w = s["height"], s["width"]
    out = np.zeros((h, w, 4), dtype=np.uint8)
    pos = logical(d)
    colours = [channel(src, s, c) for c in range(3)]
    if s["type"] == 2 and s["channels"] == 3 and not s["planar"]:
        out[:, :, :3] = src
        out[:, :, 3] = 255
        return out
    if s["type"] == 2:
        fourth = 0 if s["channels"] == 1 else before[:, :, 3]
        made = colours
    elif s["type"] == 4 and not s["planar"] and 1 <= s["bits"] <= 16:
        made = [through_table(c, s["bits"]) for c in colours]
        fourth = 255 if s["channels"] == 1 else alpha
    else:
        made = [stretched(c) for c in colours]
        fourth = alpha
    for c in range(3):
        out[:, :, pos[c]] = made[c]
    out[:, :, pos[3]] = fourth
    return out


def main():
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        out = subprocess.run([TOOL, name], capture_output=True, text=True, check=True)
        cases = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
        counts = {}
        for case in cases:
            src, dst = load(folder, case["src"]), load(folder, case["dst"])
            s, d = case["src"], case["dst"]
            op = case["op"]
            if op in ("mono_rgb", "mono_rgba"):
                grey = channel(src, s, 0)
                expected = np.empty(dst.shape, dtype=dst.dtype)
                pos = logical(d) if op == "mono_rgba" else [0, 1, 2]
                for c in range(3):
                    expected[:, :, pos[c]] = grey
                if op == "mono_rgba":
                    expected[:, :, 3] = np.array(case["value"], dtype=np.uint16).astype(dst.dtype)
            elif op == "drop":
                x, y, w, h = case["rect"]
                block = src[y:y + h, x:x + w]
                expected = np.empty(dst.shape, dtype=dst.dtype)
                for c in range(3):
                    expected[:, :, logical(d)[c]] = block[:, :, logical(s)[c]]
            elif op == "add":
                expected = np.empty(dst.shape, dtype=dst.dtype)
                expected[:, :, :3] = src
                expected[:, :, 3] = case["alpha"]
            else:
                before = np.fromfile(folder / (case["name"] + ".before"),
                                     dtype=np.uint8).reshape(dst.shape)
                expected = expected_display(case, src, before)
            check(expected.tobytes() == dst.tobytes(), case["name"] + ": samples differ")
            counts[op] = counts.get(op, 0) + 1
    check(counts.get("display", 0) == 16, f"display cases: {counts.get('display', 0)}")
    check(counts.get("drop", 0) == 8, f"alpha cases: {counts.get('drop', 0)}")
    finish(f"display conversions agree with numpy: {counts}")


if __name__ == "__main__":
    main()
