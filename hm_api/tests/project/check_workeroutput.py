#!/usr/bin/python3
"""Reads the files that workeroutput_tool.cpp writes as the batch run writes results: the MAT
files with scipy.io.loadmat (variable names, shapes, values; image variables stored with
their rows reversed) and the 8-bit images with PIL (size, mode, pixel values recomputed with
numpy: each channel stretched from the minimum-maximum range of its masked samples onto
0 .. 255 and truncated, unmasked pixels 0; a PDG result as its positive part and the
magnitude of its negative part, each stretched on its own).
"""

import os
import tempfile

import numpy as np
import scipy.io
from PIL import Image

from toolcheck import check, finish, run_json


def variables(path):
    return {k: v for k, v in scipy.io.loadmat(path).items() if not k.startswith("__")}


def eight_bit(plane, mask):
    selected = plane[mask]
    lo, hi = selected.min(), selected.max()
    out = np.zeros(plane.shape, dtype=np.int64)
    if hi > lo:
        factor = 255.0 / (hi - lo)
        levels = np.clip(np.floor((plane - lo) * factor), 0, 255).astype(np.int64)
        out[mask] = levels[mask]
    return out


def same_matrix(got, want, what):
    return check(got.shape == want.shape, f"{what}: shape {got.shape}, expected {want.shape}") \
        and check(np.array_equal(got, want), f"{what}: values differ")


def check_pig(folder, data, mask):
    check(data["ok"] == [True, True], f"PIG outcomes {data['ok']}")
    names = sorted(os.listdir(os.path.join(folder, "pig")))
    check(names == ["PIE.mat", "a_PIG.mat", "a_PIG.png", "b_PIG.mat", "b_PIG.png"],
          f"PIG files {names}")
    for i, stem in enumerate(["a", "b"]):
        planes = np.array(data["results"][i], dtype=np.float64)
        mat = variables(os.path.join(folder, "pig", f"{stem}_PIG.mat"))
        check(sorted(mat) == ["PIE", "PIED", "PIG_channel_1", "PIG_channel_2", "PIG_channel_3"],
              f"{stem}_PIG.mat variables {sorted(mat)}")
        for k in range(3):
            name = f"PIG_channel_{k + 1}"
            if name in mat:
                same_matrix(mat[name], np.flipud(planes[k]), f"{stem} {name}")
        for key in ["PIE", "PIED"]:
            if key in mat:
                same_matrix(mat[key], np.array([data["sums"][i][key]]), f"{stem} {key}")

        with Image.open(os.path.join(folder, "pig", f"{stem}_PIG.png")) as img:
            check(img.mode == "RGB" and img.size == (5, 4), f"{stem} image {img.mode} {img.size}")
            pixels = np.asarray(img.convert("RGB")).astype(np.int64)
            text = img.info.get("HM_DATA", "")
        want = np.stack([eight_bit(planes[k], mask) for k in range(3)], axis=-1)
        same_matrix(pixels, want, f"{stem}_PIG.png pixels")
        check("HMImageMetadata" in text and f"{stem}.png" in text,
              f"{stem}_PIG.png metadata {text[:80]!r}")

    series = variables(os.path.join(folder, "pig", "PIE.mat"))
    check(sorted(series) == ["PIEDs", "PIEs"], f"PIE.mat variables {sorted(series)}")
    for key in ["PIEs", "PIEDs"]:
        if key in series:
            want = np.array(data[key]).reshape((2, 3), order="F")
            same_matrix(series[key], want, key)


def check_pdg(folder, data, mask):
    check(data["ok"] is True, "PDG outcome")
    names = sorted(os.listdir(os.path.join(folder, "pdg")))
    check(names == ["PDGE.mat", "a_PDG(+).tif", "a_PDG(-).tif", "a_PDG.mat"], f"PDG files {names}")
    result = np.array(data["result"][0], dtype=np.float64)
    mat = variables(os.path.join(folder, "pdg", "a_PDG.mat"))
    check(sorted(mat) == ["PDG_channel_1"], f"a_PDG.mat variables {sorted(mat)}")
    if "PDG_channel_1" in mat:
        same_matrix(mat["PDG_channel_1"], np.flipud(result), "PDG_channel_1")
    parts = {"+": np.where(result > 0, result, 0.0), "-": np.where(result < 0, -result, 0.0)}
    for sign, part in parts.items():
        with Image.open(os.path.join(folder, "pdg", f"a_PDG({sign}).tif")) as img:
            check(img.mode == "L" and img.size == (5, 4), f"PDG({sign}) {img.mode} {img.size}")
            pixels = np.asarray(img).astype(np.int64)
        same_matrix(pixels, eight_bit(part, mask), f"a_PDG({sign}).tif pixels")
    series = variables(os.path.join(folder, "pdg", "PDGE.mat"))
    check(sorted(series) == ["PDGEDs", "PDGEs"], f"PDGE.mat variables {sorted(series)}")
    for key in ["PDGEs", "PDGEDs"]:
        if key in series:
            same_matrix(series[key], np.array([data[key]]), key)


with tempfile.TemporaryDirectory() as tmp:
    data = run_json(tmp)
    mask = np.array(data["mask"]) != 0
    check_pig(tmp, data["pig"], mask)
    check_pdg(tmp, data["pdg"], mask)

finish("result files read back with scipy and PIL")
